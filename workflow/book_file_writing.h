#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "text/text.h"
#include "workflow/book_file_setting.h"

namespace zanbo {

// One chapter as the book holds it, GBK: its title in the list and its text, empty when the
// chapter could not be had.
struct BookFileChapter {
    std::string_view title;
    std::string_view text;
};

// What a book file is made of, GBK as the site sent it; the views must outlive the write.
struct BookFileContents {
    std::string_view title;
    std::string_view author;
    // The index page's address as typed.
    std::string_view bookUrl;
    std::vector<BookFileChapter> chapters;
    // When the book was first written, where its keeper knows; otherwise an EPUB takes it from
    // the file it replaces when that holds the same book, else it is the time of this writing.
    std::optional<std::chrono::system_clock::time_point> firstWritten;
};

// ".txt" or ".epub".
std::string_view bookFileExtension(BookFileFormat format);

// The file's name for that GBK title under that setting: the converted title, made safe, with
// the format's extension.
std::filesystem::path bookFileName(std::string_view title, const BookFileSetting& setting);

struct BookFileWrite {
    bool written = false;
    // Characters the conversion gave that a GBK file cannot hold, each written as its best fit.
    std::size_t unwritableCharacters = 0;
};

// Hands each of a book's chapters in turn, GBK, to `add`; false once add or the reading fails.
using ChapterVisit = std::function<bool(
    const std::function<bool(std::string_view title, std::string_view text)>& add)>;

// Writes a book's text file, GBK or UTF-8, converted or not, to path from the chapters visit
// hands over, a chapter (or a batch) at a time so that a long book is never held whole; replaces
// what was there only once all is written. The chapters' views stay alive until the write ends
// when chaptersOutliveVisit, otherwise only during their visit.
BookFileWrite writeTextBookFile(const std::filesystem::path& path, const ChapterVisit& visit,
                                const BookFileSetting& setting, bool chaptersOutliveVisit);

// Writes the book to path in one piece, replacing what was there only once all is written.
// now dates an EPUB.
BookFileWrite writeBookFile(const std::filesystem::path& path, const BookFileContents& book,
                            const BookFileSetting& setting,
                            std::chrono::system_clock::time_point now);

}  // namespace zanbo
