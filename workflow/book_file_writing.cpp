#include "workflow/book_file_writing.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fetch/address_parts.h"
#include "text/gbk.h"
#include "text/gbk_best_fit.h"
#include "workflow/book_file.h"
#include "workflow/book_text_stream.h"
#include "workflow/epub/book_identifier.h"
#include "workflow/epub/epub_writer.h"
#include "workflow/epub/kept_book_dates.h"

namespace zanbo {
namespace {

// Runs work(0) to work(count - 1) on the processor's cores, a chapter at a time: converting a
// book's words takes longer than writing them.
template <typename Work>
void onEveryCore(std::size_t count, const Work& work) {
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto worker = [&] {
        try {
            for (std::size_t i = next++; i < count && !failed; i = next++) work(i);
        } catch (const std::exception&) {
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < std::min(workers, count); ++i) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads do the same work.
            break;
        }
    }
    worker();
    for (std::thread& thread : threads) thread.join();
    if (failed) throw std::bad_alloc();
}

// A GBK text through the conversion, back in the file's encoding: GBK by the best fit, counting
// what GBK cannot hold, or UTF-8.
struct ConvertedText {
    std::string text;
    std::size_t unwritable = 0;
};

ConvertedText convertedText(std::string_view gbk, const ChineseConversion& conversion,
                            BookFileFormat format) {
    std::string utf8 = conversion.convert(gbkToUtf8(gbk));
    if (format == BookFileFormat::Utf8Text) return {.text = std::move(utf8)};
    BestFitGbk fitted = utf8ToGbkBestFitCounted(utf8);
    return {.text = std::move(fitted.text), .unwritable = fitted.unwritable};
}

BookFileWrite writeTextFile(const std::filesystem::path& path, const BookFileContents& book,
                            const BookFileSetting& setting) {
    if (!setting.conversion) {
        const bool utf8 = setting.format == BookFileFormat::Utf8Text;
        return {.written = replaceFile(path, [&book, utf8](int fd) {
                    BookTextStream stream(fd);
                    for (const BookFileChapter& chapter : book.chapters) {
                        const bool added =
                            utf8 ? stream.add(gbkToUtf8(chapter.title), gbkToUtf8(chapter.text))
                                 : stream.add(chapter.title, chapter.text);
                        if (!added) return false;
                    }
                    return stream.finish();
                })};
    }
    // A window of chapters at a time, each converted on its own so the cores share the work,
    // and only that window's converted copies held while they are written.
    constexpr std::size_t kWindow = 128;
    BookFileWrite write;
    write.written = replaceFile(path, [&](int fd) {
        BookTextStream stream(fd);
        std::vector<ConvertedText> titles;
        std::vector<ConvertedText> texts;
        for (std::size_t first = 0; first < book.chapters.size(); first += kWindow) {
            const std::size_t count = std::min(kWindow, book.chapters.size() - first);
            titles.assign(count, {});
            texts.assign(count, {});
            onEveryCore(count, [&](std::size_t i) {
                const BookFileChapter& chapter = book.chapters[first + i];
                titles[i] = convertedText(chapter.title, *setting.conversion, setting.format);
                texts[i] = convertedText(chapter.text, *setting.conversion, setting.format);
            });
            for (std::size_t i = 0; i < count; ++i) {
                if (!stream.add(titles[i].text, texts[i].text)) return false;
                write.unwritableCharacters += titles[i].unwritable + texts[i].unwritable;
            }
        }
        return stream.finish();
    });
    return write;
}

// An EPUB of the same book at path keeps the date it was first written.
std::optional<std::chrono::system_clock::time_point> keptFirstWritten(
    const std::filesystem::path& path, std::string_view bookUrl) {
    const std::optional<KeptBookDates> kept = keptBookDates(path);
    if (!kept || kept->identifier != bookIdentifier(gbkToUtf8(bookUrl))) return std::nullopt;
    return kept->firstWritten;
}

BookFileWrite writeEpubFile(const std::filesystem::path& path, const BookFileContents& book,
                            const BookFileSetting& setting,
                            std::chrono::system_clock::time_point now) {
    const std::string source = withoutCredentials(gbkToUtf8(book.bookUrl));
    EpubBook epub{.title = book.title,
                  .author = book.author,
                  .bookUrl = book.bookUrl,
                  .source = source,
                  .firstWritten =
                      book.firstWritten ? book.firstWritten : keptFirstWritten(path, book.bookUrl)};
    if (const std::shared_ptr<const ChineseConversion>& conversion = setting.conversion) {
        epub.language = conversion->languageTag();
        epub.convert = [conversion](std::string_view utf8) { return conversion->convert(utf8); };
    }
    epub.chapters.reserve(book.chapters.size());
    for (const BookFileChapter& chapter : book.chapters) {
        epub.chapters.push_back({.title = chapter.title, .text = chapter.text});
    }
    return {.written = replaceFile(path, [&](int fd) { return writeEpub(epub, fd, now); })};
}

}  // namespace

std::string_view bookFileExtension(BookFileFormat format) {
    return format == BookFileFormat::Epub ? ".epub" : ".txt";
}

std::filesystem::path bookFileName(std::string_view title, const BookFileSetting& setting) {
    const std::string_view extension = bookFileExtension(setting.format);
    if (!setting.conversion) return bookFileName(title, extension);
    return bookFileNameOfUtf8(setting.conversion->convert(gbkToUtf8(title)), extension);
}

BookFileWrite writeBookFile(const std::filesystem::path& path, const BookFileContents& book,
                            const BookFileSetting& setting,
                            std::chrono::system_clock::time_point now) {
    try {
        if (setting.format == BookFileFormat::Epub) {
            return writeEpubFile(path, book, setting, now);
        }
        return writeTextFile(path, book, setting);
    } catch (const std::exception&) {
        // Running out of memory while converting is a failed write like any other.
        return {};
    }
}

}  // namespace zanbo
