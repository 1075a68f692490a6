#include "workflow/book_file_writer.h"

#include <algorithm>

#include "text/gbk.h"
#include "workflow/book_file.h"
#include "workflow/epub/epub_writer.h"

namespace zanbo {

std::string_view bookFileExtension(BookFileFormat format) {
    return format == BookFileFormat::Epub ? ".epub" : ".txt";
}

bool writeBookFile(const std::filesystem::path& path, BookFileFormat format,
                   const BookFileContents& book) {
    const std::size_t chapters = std::min(book.chapterTitles.size(), book.chapterTexts.size());
    if (format == BookFileFormat::Epub) {
        EpubBook epub{.title = book.title, .author = book.author, .bookUrl = book.bookUrl};
        epub.chapters.reserve(chapters);
        for (std::size_t k = 0; k < chapters; ++k) {
            epub.chapters.push_back({.title = book.chapterTitles[k], .text = book.chapterTexts[k]});
        }
        return replaceFile(path, [&epub](int fd) { return writeEpub(epub, fd); });
    }
    static constexpr std::string_view kBreaks = "\r\n\r\n\r\n";
    std::size_t size = 0;
    for (const Text& text : book.chapterTexts) size += text.size() + 2 * kBreaks.size() + 64;
    Text file;
    file.reserve(size);
    for (std::size_t k = 0; k < chapters; ++k) {
        file.append(kBreaks).append(book.chapterTitles[k]).append(kBreaks);
        file.append(book.chapterTexts[k]);
    }
    if (format == BookFileFormat::Utf8Text) file = gbkToUtf8(file);
    return replaceFileContents(path, file);
}

}  // namespace zanbo
