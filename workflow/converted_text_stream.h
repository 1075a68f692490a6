#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/book_text_stream.h"
#include "workflow/chinese_conversion.h"

namespace zanbo {

// A book's text file written through a conversion: chapters are gathered, then converted on every
// core while the calling thread writes them in order, so that the cores share the work and a long
// book is never held whole, converted or not.
class ConvertedTextStream {
public:
    // How the chapters given are held until they are written: as the views given, which the
    // caller keeps alive until finish(), or copied, a batch at a time.
    enum class Chapters { Kept, Copied };

    ConvertedTextStream(int fd, const ChineseConversion& conversion, TextEncoding encoding,
                        Chapters chapters);
    // GBK in; false once a write has failed. Throws std::bad_alloc when memory runs out.
    bool add(std::string_view title, std::string_view text);
    bool finish();

    // Characters written so far that GBK could not hold, each written by its best fit.
    std::size_t unwritableCharacters() const { return unwritable_; }

private:
    bool writeGathered();

    BookTextStream stream_;
    const ChineseConversion& conversion_;
    TextEncoding encoding_;
    Chapters chapters_;
    std::vector<std::string_view> titles_;
    std::vector<std::string_view> texts_;
    std::vector<std::string> copies_;
    std::size_t unwritable_ = 0;
    bool failed_ = false;
};

}  // namespace zanbo
