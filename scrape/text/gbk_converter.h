#pragma once

#include <unicode/ucnv.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "text/text.h"
#include "text/utf8_decoding.h"

namespace zanbo {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

// A new code page 936 converter without fallbacks, writing "?" for what it cannot map.
// "windows-936-2000" is ICU's name for Microsoft's own table; the bare alias "windows-936" is
// shared with an IBM table.
ConverterHandle openCodePage936();

// UTF-8 is converted a piece of this many bytes at a time, so that no conversion holds the
// whole text in UTF-16 beside its input and output.
inline constexpr std::size_t kUtf8PieceBytes = 16384;

// GBK written a piece at a time through a converter (reset first) into one string, which takes
// memory only as it is written.
class GbkWriter {
public:
    GbkWriter(UConverter& converter, std::size_t utf8Bytes);
    // False when the conversion fails. last flushes the converter.
    bool append(std::u16string_view utf16, bool last);
    Text finish() && { return std::move(out_); }

private:
    UConverter& converter_;
    Text out_;
};

// The length of utf8's first piece: at most kUtf8PieceBytes, ending where a character begins
// (or the text ends), so that no character or ill-formed sequence is cut in two.
std::size_t utf8PieceLength(std::string_view utf8);

// UTF-8 to GBK through converter, each code point through map as decodeUtf8 does; empty when the
// conversion fails.
template <typename CodePointMap>
Text utf8ToGbkInPieces(UConverter& converter, std::string_view utf8, CodePointMap map) {
    GbkWriter writer(converter, utf8.size());
    while (!utf8.empty()) {
        const std::size_t length = utf8PieceLength(utf8);
        if (!writer.append(decodeUtf8(utf8.substr(0, length), map), length == utf8.size())) {
            return {};
        }
        utf8.remove_prefix(length);
    }
    return std::move(writer).finish();
}

}  // namespace zanbo
