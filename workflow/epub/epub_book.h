#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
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
    // The address shown as where the book came from, UTF-8: the index page's without the
    // user's credentials. None when empty.
    std::string_view source;
    // The language of the book's words, as a BCP 47 tag.
    std::string_view language = "zh-CN";
    // When the book was first written; the time of this writing when unknown.
    std::optional<std::chrono::system_clock::time_point> firstWritten;
    // What every UTF-8 text of the book goes through before it is written: title, author,
    // chapter titles and texts. None leaves them as they are. Called from several threads at
    // once.
    std::function<std::string(std::string_view utf8)> convert;
    // The same for a chapter's text straight from GBK to converted UTF-8, where the conversion
    // reads GBK itself, which is quicker; otherwise the text goes through convert.
    std::function<std::string(std::string_view gbk)> convertGbk;
    std::vector<EpubChapter> chapters;
};

}  // namespace zanbo
