/*
 * Builds the two tables of contents from EpubContents: nav.xhtml for EPUB 3 readers and toc.ncx
 * for EPUB 2 readers. Both take their entries from tableOfContents, which pairs each chapter title
 * with chapterPageName of its index. The two lists therefore agree with each other and with the
 * page names writeEpub adds. Labels, language, title and identifier are XML-escaped; page names
 * are appended as they are.
 */
#include "workflow/epub/navigation_documents.h"

#include <utility>
#include <vector>

#include "workflow/epub/xml_text.h"

namespace zanbo {
namespace {

struct Entry {
    // A view into EpubContents, so an entry must not outlive the book it came from.
    std::string_view label;
    std::string page;
};

std::vector<Entry> tableOfContents(const EpubContents& book) {
    std::vector<Entry> entries;
    if (book.chapterTitles.empty()) {
        // The single fallback entry is labelled with the book's title and points to the title
        // page.
        entries.push_back({book.title, kTitlePageName});
        return entries;
    }
    entries.reserve(book.chapterTitles.size());
    for (std::size_t i = 0; i < book.chapterTitles.size(); ++i) {
        entries.push_back({book.chapterTitles[i], chapterPageName(i)});
    }
    return entries;
}

}  // namespace

std::string navigationDocument(const EpubContents& book) {
    std::string out;
    // Only a capacity guess: 512 bytes of fixed markup plus about 96 per chapter.
    out.reserve(512 + book.chapterTitles.size() * 96);
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
        "xml:lang=\"");
    appendXmlEscaped(out, book.language);
    out.append("\" lang=\"");
    appendXmlEscaped(out, book.language);
    out.append("\">\n<head>\n  <title>");
    appendXmlEscaped(out, book.contentsLabel);
    out.append("</title>\n  <link rel=\"stylesheet\" type=\"text/css\" href=\"");
    out.append(kStyleSheetName);
    // Both the page title and the nav's heading use contentsLabel.
    out.append("\"/>\n</head>\n<body>\n  <nav epub:type=\"toc\" id=\"toc\">\n    <h1>");
    appendXmlEscaped(out, book.contentsLabel);
    out.append("</h1>\n    <ol>\n");
    for (const Entry& entry : tableOfContents(book)) {
        out.append("      <li><a href=\"").append(entry.page).append("\">");
        appendXmlEscaped(out, entry.label);
        out.append("</a></li>\n");
    }
    out.append("    </ol>\n  </nav>\n</body>\n</html>\n");
    return out;
}

std::string ncxDocument(const EpubContents& book) {
    std::string out;
    out.reserve(512 + book.chapterTitles.size() * 160);
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" "
        "xml:lang=\"");
    appendXmlEscaped(out, book.language);
    out.append("\">\n  <head>\n    <meta name=\"dtb:uid\" content=\"");
    // The same identifier as the package's dc:identifier.
    appendXmlEscaped(out, book.identifier);
    // The depth is 1 because navPoints are never nested: the list is flat.
    out.append(
        "\"/>\n    <meta name=\"dtb:depth\" content=\"1\"/>\n"
        "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
        "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n  </head>\n"
        "  <docTitle><text>");
    appendXmlEscaped(out, book.title);
    out.append("</text></docTitle>\n");
    // docAuthor appears only when there is an author.
    if (!book.author.empty()) {
        out.append("  <docAuthor><text>");
        appendXmlEscaped(out, book.author);
        out.append("</text></docAuthor>\n");
    }
    out.append("  <navMap>\n");
    std::size_t order = 0;
    for (const Entry& entry : tableOfContents(book)) {
        // id and playOrder count from 1 in list order; for example, the third entry gets nav-3 and
        // playOrder 3.
        const std::string number = std::to_string(++order);
        out.append("    <navPoint id=\"nav-").append(number).append("\" playOrder=\"");
        out.append(number).append("\"><navLabel><text>");
        appendXmlEscaped(out, entry.label);
        out.append("</text></navLabel><content src=\"").append(entry.page);
        out.append("\"/></navPoint>\n");
    }
    out.append("  </navMap>\n</ncx>\n");
    return out;
}

}  // namespace zanbo
