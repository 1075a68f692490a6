#pragma once

#include <unicode/ucnv.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "text/text.h"

namespace zanbo {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

// A new code page 936 converter without fallbacks, writing "?" for what it cannot map.
// "windows-936-2000" is ICU's name for Microsoft's own table; the bare alias "windows-936" is
// shared with an IBM table.
ConverterHandle openCodePage936();

// UTF-16 to GBK through `converter` (reset); empty when the conversion fails.
Text utf16ToGbk(UConverter& converter, std::u16string_view utf16);

}  // namespace zanbo
