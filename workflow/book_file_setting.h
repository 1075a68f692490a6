#pragma once

#include <memory>

#include "workflow/chinese_conversion.h"

namespace zanbo {

// The window writes GbkText; zanbo-cli may ask for the others.
enum class BookFileFormat { GbkText, Utf8Text, Epub };

// How a book's file is written, whoever writes it: its format, and the Simplified/Traditional
// conversion its words go through. The chapters kept stay as the site sent them, so a change
// of setting needs no new download.
struct BookFileSetting {
    BookFileFormat format = BookFileFormat::GbkText;
    // None: the words as the site sent them. Shared, as opening one takes long.
    std::shared_ptr<const ChineseConversion> conversion;
};

}  // namespace zanbo
