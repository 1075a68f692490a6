/*
 * Turns a book's GBK chapters into its file under a BookFileSetting. Text files are streamed a
 * chapter at a time, through BookTextStream or, when a Simplified/Traditional conversion is set,
 * through ConvertedTextStream. An EPUB is assembled whole and passed to writeEpub. Every write
 * goes through replaceFile, and writeBookFile turns an exception into an unwritten result; file
 * names follow the same setting.
 */
#include "workflow/book_file_writing.h"

#include <exception>
#include <string>
#include <vector>

#include "fetch/address_parts.h"
#include "text/gbk.h"
#include "workflow/book_file.h"
#include "workflow/book_text_stream.h"
#include "workflow/converted_text_stream.h"
#include "workflow/epub/book_identifier.h"
#include "workflow/epub/epub_writer.h"
#include "workflow/epub/kept_book_dates.h"

namespace zanbo {
namespace {

// An EPUB of the same book at path keeps the date it was first written.
std::optional<std::chrono::system_clock::time_point> keptFirstWritten(
    const std::filesystem::path& path, std::string_view bookUrl) {
    // The old file's dates count only when its identifier is the one made from this book's address
    // in UTF-8; another book's EPUB at the same path gives nothing.
    const std::optional<KeptBookDates> kept = keptBookDates(path);
    if (!kept || kept->identifier != bookIdentifier(gbkToUtf8(bookUrl))) return std::nullopt;
    return kept->firstWritten;
}

BookFileWrite writeEpubFile(const std::filesystem::path& path, const BookFileContents& book,
                            const BookFileSetting& setting,
                            std::chrono::system_clock::time_point now) {
    // The address goes into the EPUB without any credentials typed into it.
    const std::string source = withoutCredentials(gbkToUtf8(book.bookUrl));
    EpubBook epub{.title = book.title,
                  .author = book.author,
                  .bookUrl = book.bookUrl,
                  .source = source,
                  .firstWritten =
                      book.firstWritten ? book.firstWritten : keptFirstWritten(path, book.bookUrl)};
    // The lambdas hold the shared conversion, so it stays alive as long as the EPUB's functions
    // do; GBK words come out as UTF-8.
    if (const std::shared_ptr<const ChineseConversion>& conversion = setting.conversion) {
        epub.language = conversion->languageTag();
        epub.convert = [conversion](std::string_view utf8) { return conversion->convert(utf8); };
        epub.convertGbk = [conversion](std::string_view gbk) {
            return conversion->convertGbk(gbk, TextEncoding::Utf8).text;
        };
    }
    epub.chapters.reserve(book.chapters.size());
    for (const BookFileChapter& chapter : book.chapters) {
        epub.chapters.push_back({.title = chapter.title, .text = chapter.text});
    }
    // Only written is set, so an EPUB's unwritableCharacters stays 0.
    return {.written = replaceFile(path, [&](int fd) { return writeEpub(epub, fd, now); })};
}

}  // namespace

BookFileWrite writeTextBookFile(const std::filesystem::path& path, const ChapterVisit& visit,
                                const BookFileSetting& setting, bool chaptersOutliveVisit) {
    const bool utf8 = setting.format == BookFileFormat::Utf8Text;
    BookFileWrite write;
    write.written = replaceFile(path, [&](int fd) {
        if (!setting.conversion) {
            BookTextStream stream(fd);
            return visit([&stream, utf8](std::string_view title, std::string_view text) {
                       // UTF-8 output converts each title and text from GBK as it arrives; GBK
                       // output passes the site's bytes through.
                       return utf8 ? stream.add(gbkToUtf8(title), gbkToUtf8(text))
                                   : stream.add(title, text);
                   }) &&
                   stream.finish();
        }
        // chaptersOutliveVisit picks Kept or Copied, telling the stream whether the views handed
        // to add stay alive past their visit.
        ConvertedTextStream stream(fd, *setting.conversion,
                                   utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk,
                                   chaptersOutliveVisit ? ConvertedTextStream::Chapters::Kept
                                                        : ConvertedTextStream::Chapters::Copied);
        const bool written = visit([&stream](std::string_view title, std::string_view text) {
                                 return stream.add(title, text);
                             }) &&
                             stream.finish();
        // Recorded whether or not the write succeeded, through the captured write.
        write.unwritableCharacters = stream.unwritableCharacters();
        return written;
    });
    return write;
}

std::string_view bookFileExtension(BookFileFormat format) {
    // Both text formats get ".txt"; only EPUB differs.
    return format == BookFileFormat::Epub ? ".epub" : ".txt";
}

std::filesystem::path bookFileName(std::string_view title, const BookFileSetting& setting) {
    const std::string_view extension = bookFileExtension(setting.format);
    if (!setting.conversion) return bookFileName(title, extension);
    // A converted title names the file in its converted UTF-8 form, so the name matches the words
    // inside.
    return bookFileNameOfUtf8(setting.conversion->convert(gbkToUtf8(title)), extension);
}

BookFileWrite writeBookFile(const std::filesystem::path& path, const BookFileContents& book,
                            const BookFileSetting& setting,
                            std::chrono::system_clock::time_point now) {
    try {
        if (setting.format == BookFileFormat::Epub) {
            return writeEpubFile(path, book, setting, now);
        }
        // Hands the chapters over in order and stops at the first add that fails.
        const ChapterVisit visit = [&book](const auto& add) {
            for (const BookFileChapter& chapter : book.chapters) {
                if (!add(chapter.title, chapter.text)) return false;
            }
            return true;
        };
        // True, as the chapters' views belong to book, which outlives the write.
        return writeTextBookFile(path, visit, setting, true);
    } catch (const std::exception&) {
        // Running out of memory while converting is a failed write like any other.
        return {};
    }
}

}  // namespace zanbo
