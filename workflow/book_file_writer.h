#pragma once

#include <filesystem>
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

// Writes the book file in that format, atomically (replaceFile): false when it could not be
// written, and the old file stays as it was.
bool writeBookFile(const std::filesystem::path& path, BookFileFormat format,
                   const BookFileContents& book);

}  // namespace zanbo
