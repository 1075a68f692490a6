/*
 * Writes a book's chapters into one file as GBK text, UTF-8 text or EPUB, each through replaceFile
 * so that a failure leaves the old file. GBK text goes through GbkTextBookStream, which gathers
 * chapter headers and texts in a buffer of up to 1 MiB and writes a text of 1 MiB or more straight
 * through. UTF-8 text is built whole in GBK and converted once. A failed write sticks in the
 * stream, so later adds and finish return false.
 */
#include "workflow/book_file_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/gbk.h"
#include "workflow/book_file.h"
#include "workflow/epub/epub_writer.h"

namespace zanbo {

namespace {

// Six bytes, three CR LF pairs, set before and after each chapter title.
constexpr std::string_view kBreaks = "\r\n\r\n\r\n";
// Large enough that writes cost little beside the copying, small enough to stay in cache.
constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool GbkTextBookStream::add(std::string_view title, std::string_view text) {
    buffer_.append(kBreaks).append(title).append(kBreaks);
    // The header is already in the buffer, so flushing here keeps it ahead of the text; e.g. 900
    // KiB buffered plus a 200 KiB text passes 1 MiB, so the buffer is written and the text starts
    // it afresh.
    if (buffer_.size() + text.size() > kStreamBuffer && !flush()) return false;
    if (text.size() >= kStreamBuffer) {
        failed_ = failed_ || !writeAll(fd_, text);
    } else {
        buffer_.append(text);
    }
    return !failed_;
}

bool GbkTextBookStream::flush() {
    failed_ = failed_ || !writeAll(fd_, buffer_);
    buffer_.clear();
    return !failed_;
}

bool GbkTextBookStream::finish() {
    return flush();
}

std::string_view bookFileExtension(BookFileFormat format) {
    return format == BookFileFormat::Epub ? ".epub" : ".txt";
}

bool writeBookFile(const std::filesystem::path& path, BookFileFormat format,
                   const BookFileContents& book) {
    // Titles or texts beyond the shorter list are left out.
    const std::size_t chapters = std::min(book.chapterTitles.size(), book.chapterTexts.size());
    if (format == BookFileFormat::Epub) {
        EpubBook epub{.title = book.title, .author = book.author, .bookUrl = book.bookUrl};
        epub.chapters.reserve(chapters);
        for (std::size_t k = 0; k < chapters; ++k) {
            epub.chapters.push_back({.title = book.chapterTitles[k], .text = book.chapterTexts[k]});
        }
        return replaceFile(path, [&epub](int fd) { return writeEpub(epub, fd); });
    }
    if (format == BookFileFormat::GbkText) {
        return replaceFile(path, [&book, chapters](int fd) {
            GbkTextBookStream stream(fd);
            for (std::size_t k = 0; k < chapters; ++k) {
                if (!stream.add(book.chapterTitles[k], book.chapterTexts[k])) return false;
            }
            return stream.finish();
        });
    }
    std::size_t size = 0;
    // Reserves each text plus twelve bytes of breaks and 64 for its title; a 3000-byte chapter
    // reserves 3076.
    for (const Text& text : book.chapterTexts) size += text.size() + 2 * kBreaks.size() + 64;
    Text file;
    file.reserve(size);
    for (std::size_t k = 0; k < chapters; ++k) {
        file.append(kBreaks).append(book.chapterTitles[k]).append(kBreaks);
        file.append(book.chapterTexts[k]);
    }
    return replaceFileContents(path, gbkToUtf8(file));
}

}  // namespace zanbo
