#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/text.h"

namespace zanbo {

// The window writes GbkText; zanbo-cli may ask for the others. UTF-8 text keeps the same layout
// and CR LF; an EPUB holds the same chapters, a page each.
enum class BookFileFormat { GbkText, Utf8Text, Epub };

// ".txt" or ".epub".
std::string_view bookFileExtension(BookFileFormat format);

// A whole book as it goes into its file. Chapter k has chapterTitles[k] and chapterTexts[k];
// an empty text is a chapter that could not be had, and keeps its place.
struct BookFileContents {
    const Text& title;
    const Text& author;
    const Text& bookUrl;
    const TextList& chapterTitles;
    const TextList& chapterTexts;
};

// The GBK text file written a chapter at a time into fd (as replaceFile hands it over), so a long
// book is never held whole: three line breaks, the title, three more, then the text.
class GbkTextBookStream {
public:
    explicit GbkTextBookStream(int fd) : fd_(fd) {}
    // False once a write has failed.
    bool add(std::string_view title, std::string_view text);
    bool finish();

private:
    bool flush();

    int fd_;
    std::string buffer_;
    bool failed_ = false;
};

// Writes the book file in that format, atomically (replaceFile): false when it could not be
// written, and the old file stays as it was.
bool writeBookFile(const std::filesystem::path& path, BookFileFormat format,
                   const BookFileContents& book);

}  // namespace zanbo
