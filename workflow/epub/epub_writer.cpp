/*
 * Writes a whole EPUB into a file descriptor. contentsOf first turns the GBK book into
 * EpubContents: UTF-8 text with fallbacks, sort keys, timestamps and converted labels. writeEpub
 * then adds the fixed documents in order, and after them the chapter pages. A PageCompressor
 * builds and deflates those pages on worker threads from the same contents, and the archive takes
 * them in index order through addPage. The first step that fails stops all further writing, and
 * the result is then false.
 */
#include "workflow/epub/epub_writer.h"

#include "text/gbk.h"
#include "workflow/epub/book_identifier.h"
#include "workflow/epub/content_pages.h"
#include "workflow/epub/kept_book_dates.h"
#include "workflow/epub/navigation_documents.h"
#include "workflow/epub/package_document.h"
#include "workflow/epub/page_compressor.h"
#include "workflow/epub/sort_key.h"
#include "workflow/epub/xml_text.h"
#include "workflow/epub/zip_archive.h"

namespace zanbo {
namespace {

constexpr std::string_view kUntitledBook = "（无书名）";
constexpr std::string_view kUntitledChapter = "（无标题）";

// A text as the book writes it: through the book's conversion, if it has one.
std::string converted(const EpubBook& book, std::string utf8) {
    // When convert is empty, the text passes through unchanged.
    return book.convert ? book.convert(utf8) : utf8;
}

EpubContents contentsOf(const EpubBook& book, std::chrono::system_clock::time_point modified) {
    EpubContents contents;
    // bookUrl is taken as GBK and decoded to UTF-8 before it is hashed, so the same address always
    // gives the same identifier.
    contents.identifier = bookIdentifier(gbkToUtf8(book.bookUrl));
    contents.title = converted(book, displayTitle(book.title, kUntitledBook));
    contents.author = converted(book, displayTitle(book.author, ""));
    // Sort keys come from the converted title and author, so they follow the characters the book
    // shows.
    contents.titleSortKey = sortKey(contents.title);
    contents.authorSortKey = sortKey(contents.author);
    contents.source = displayText(book.source, "");
    contents.language = book.language;
    contents.modified = utcTimestamp(modified);
    // With no known first writing, dc:date gets the same value as dcterms:modified.
    contents.firstWritten = utcTimestamp(book.firstWritten.value_or(modified));
    // The labels go through the same conversion as the book's text, so they use the same
    // characters.
    for (std::string* label : {&contents.contentsLabel, &contents.authorLabel,
                               &contents.sourceLabel, &contents.missingChapter}) {
        *label = converted(book, *label);
    }
    contents.chapterTitles.reserve(book.chapters.size());
    for (const EpubChapter& chapter : book.chapters) {
        contents.chapterTitles.push_back(
            converted(book, displayTitle(chapter.title, kUntitledChapter)));
    }
    return contents;
}

}  // namespace

bool writeEpub(const EpubBook& book, int fd, std::chrono::system_clock::time_point modified) {
    const EpubContents contents = contentsOf(book, modified);
    const std::string folder = kPackageFolder;
    ZipArchive archive(fd);
    // Through &&, each add runs only if every add before it succeeded.
    bool added = archive.addStored("mimetype", "application/epub+zip") &&
                 archive.addCompressed(kContainerPath, containerDocument()) &&
                 archive.addCompressed(folder + kPackageName, packageDocument(contents)) &&
                 archive.addCompressed(folder + kNavigationName, navigationDocument(contents)) &&
                 archive.addCompressed(folder + kNcxName, ncxDocument(contents)) &&
                 archive.addCompressed(folder + kStyleSheetName, std::string(styleSheet())) &&
                 archive.addCompressed(folder + kTitlePageName, titlePage(contents));
    // Made and deflated on other threads while the archive is written, a few at a time.
    PageCompressor chapterPages(book.chapters.size(), [&](std::size_t index) {
        // Workers call this concurrently, so convert and convertGbk run on several threads at
        // once. chapterPages is declared after contents, so its destructor stops the workers
        // before contents goes away.
        return chapterPageOfUtf8(contents.chapterTitles[index],
                                 book.convertGbk
                                     ? book.convertGbk(book.chapters[index].text)
                                     : converted(book, gbkToUtf8(book.chapters[index].text)),
                                 contents.language, contents.missingChapter);
    });
    // Once a page fails to be added, added is false and the loop ends.
    for (std::size_t i = 0; added && i < book.chapters.size(); ++i) {
        added = archive.addPage(folder + chapterPageName(i), i, chapterPages);
    }
    // finish is skipped when any entry failed.
    return added && archive.finish();
}

}  // namespace zanbo
