/*
 * Writes META-INF/container.xml and the OPF package document. packageDocument sets out the
 * metadata from EpubContents, lists every file in the manifest and gives the reading order in the
 * spine. All names come from the constants and chapter-name functions of epub_contents.h, so they
 * match the entries writeEpub adds. Every value taken from the book is XML-escaped through
 * appendElement; fixed markup is appended as it is.
 */
#include "workflow/epub/package_document.h"

#include "workflow/epub/xml_text.h"

namespace zanbo {
namespace {

void appendElement(std::string& out, std::string_view head, std::string_view value,
                   std::string_view tail) {
    // head and tail are markup appended verbatim; only value is escaped.
    out.append(head);
    appendXmlEscaped(out, value);
    out.append(tail);
}

}  // namespace

std::string containerDocument() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<container version=\"1.0\" "
               "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
               "  <rootfiles>\n"
               "    <rootfile full-path=\"") +
           kPackageFolder + kPackageName +
           "\" media-type=\"application/oebps-package+xml\"/>\n"
           "  </rootfiles>\n"
           "</container>\n";
}

std::string packageDocument(const EpubContents& book) {
    std::string out;
    out.reserve(1024 + book.chapterTitles.size() * 160);
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
        "unique-identifier=\"book-id\" xml:lang=\"");
    appendXmlEscaped(out, book.language);
    out.append("\">\n  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n");
    // The id book-id is the one the package element's unique-identifier names.
    appendElement(out, "    <dc:identifier id=\"book-id\">", book.identifier, "</dc:identifier>\n");
    appendElement(out, "    <dc:title id=\"title\">", book.title, "</dc:title>\n");
    if (!book.titleSortKey.empty()) {
        // file-as refines the title by its id, and is written only when a sort key could be made.
        appendElement(out, "    <meta refines=\"#title\" property=\"file-as\">", book.titleSortKey,
                      "</meta>\n");
    }
    if (!book.author.empty()) {
        // The aut role and the author's sort key refine #creator, so they appear only after a
        // creator element.
        appendElement(out, "    <dc:creator id=\"creator\">", book.author, "</dc:creator>\n");
        out.append(
            "    <meta refines=\"#creator\" property=\"role\" "
            "scheme=\"marc:relators\">aut</meta>\n");
        if (!book.authorSortKey.empty()) {
            appendElement(out, "    <meta refines=\"#creator\" property=\"file-as\">",
                          book.authorSortKey, "</meta>\n");
        }
    }
    appendElement(out, "    <dc:language>", book.language, "</dc:language>\n");
    if (!book.source.empty()) appendElement(out, "    <dc:source>", book.source, "</dc:source>\n");
    // packageDates later finds these two elements by their exact opening tags, so changing this
    // markup changes what a rewrite of the book keeps.
    appendElement(out, "    <dc:date>", book.firstWritten, "</dc:date>\n");
    appendElement(out, "    <meta property=\"dcterms:modified\">", book.modified, "</meta>\n");
    out.append("  </metadata>\n  <manifest>\n");
    out.append("    <item id=\"nav\" href=\"").append(kNavigationName);
    out.append("\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n");
    // toc="ncx" in the spine names this item's id.
    out.append("    <item id=\"ncx\" href=\"").append(kNcxName);
    out.append("\" media-type=\"application/x-dtbncx+xml\"/>\n");
    out.append("    <item id=\"style\" href=\"").append(kStyleSheetName);
    out.append("\" media-type=\"text/css\"/>\n");
    out.append("    <item id=\"title-page\" href=\"").append(kTitlePageName);
    out.append("\" media-type=\"application/xhtml+xml\"/>\n");
    for (std::size_t i = 0; i < book.chapterTitles.size(); ++i) {
        // For index i, the id is chapter-(i+1) and the file is the zero-padded name; for example,
        // i = 0 gives chapter-1 and chapter-00001.xhtml.
        out.append("    <item id=\"").append(chapterItemId(i)).append("\" href=\"");
        out.append(chapterPageName(i)).append("\" media-type=\"application/xhtml+xml\"/>\n");
    }
    // The title page comes first in the reading order, ahead of every chapter.
    out.append("  </manifest>\n  <spine toc=\"ncx\">\n    <itemref idref=\"title-page\"/>\n");
    for (std::size_t i = 0; i < book.chapterTitles.size(); ++i) {
        out.append("    <itemref idref=\"").append(chapterItemId(i)).append("\"/>\n");
    }
    out.append("  </spine>\n</package>\n");
    return out;
}

}  // namespace zanbo
