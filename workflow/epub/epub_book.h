#pragma once

#include <string_view>
#include <vector>

#include "text/text.h"

namespace zanbo {

// One chapter as the book state holds it: the list's title and the kept text, both GBK. An
// empty text is a chapter that could not be had.
struct EpubChapter {
    std::string_view title;
    std::string_view text;
};

// What an EPUB is made of; the views must outlive the write.
struct EpubBook {
    std::string_view title;
    std::string_view author;
    // The index page's address; it also names the book for a reader's library.
    std::string_view bookUrl;
    std::vector<EpubChapter> chapters;
};

}  // namespace zanbo
