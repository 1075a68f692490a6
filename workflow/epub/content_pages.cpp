/*
 * Renders the book's XHTML pages: a title page with byline lines, and chapter pages where each
 * text line becomes a paragraph. Both kinds open with appendPageStart, which writes the language,
 * links the one style sheet and repeats the title as the h1. Chapter text is split on CR, LF or
 * CRLF. A line's leading blanks decide whether its paragraph is indented, trailing blanks are cut,
 * and a line left empty yields nothing. A page that ends up with no paragraphs gets the
 * missing-chapter notice instead.
 */
#include "workflow/epub/content_pages.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/gbk.h"
#include "workflow/epub/xml_text.h"

namespace zanbo {
namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

constexpr std::string_view kStyleSheet =
    "body { margin: 0 0.5em; line-height: 1.6; }\n"
    "h1 { font-size: 1.4em; text-align: center; margin: 1em 0; }\n"
    "p { margin: 0 0 0.5em 0; text-indent: 2em; }\n"
    "p.flush { text-indent: 0; }\n"
    "p.missing, p.byline { text-align: center; text-indent: 0; }\n"
    "nav ol { list-style-type: none; padding-left: 0; }\n";

void appendPageStart(std::string& out, std::string_view title, std::string_view language) {
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"");
    appendXmlEscaped(out, language);
    out.append("\" lang=\"");
    appendXmlEscaped(out, language);
    out.append("\">\n<head>\n  <title>");
    appendXmlEscaped(out, title);
    out.append("</title>\n  <link rel=\"stylesheet\" type=\"text/css\" href=\"");
    out.append(kStyleSheetName);
    out.append("\"/>\n</head>\n<body>\n  <h1>");
    appendXmlEscaped(out, title);
    out.append("</h1>\n");
}

constexpr std::string_view kPageEnd = "</body>\n</html>\n";

// The length of the blank that line begins with, or 0.
std::size_t leadingBlank(std::string_view line) {
    // A space or tab counts as one byte. Only then is the multi-byte blank tried.
    if (!line.empty() && isBlankOrTab(line.front())) return 1;
    return line.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

std::string_view withoutTrailingBlanks(std::string_view line) {
    for (;;) {
        if (!line.empty() && isBlankOrTab(line.back())) {
            line.remove_suffix(1);
        } else if (line.ends_with(kIdeographicSpace)) {
            line.remove_suffix(kIdeographicSpace.size());
        } else {
            return line;
        }
    }
}

void appendParagraph(std::string& out, std::string_view line) {
    bool indented = false;
    // Strips every leading blank, mixed kinds included; for example, a tab followed by an
    // ideographic space loses both. Any one blank marks the paragraph indented, and the style
    // sheet's text-indent then stands in for it.
    while (const std::size_t blank = leadingBlank(line)) {
        line.remove_prefix(blank);
        indented = true;
    }
    line = withoutTrailingBlanks(line);
    // start is kept so that a paragraph which turns out empty can be taken back.
    const std::size_t start = out.size();
    out.append(indented ? "  <p>" : "  <p class=\"flush\">");
    const std::size_t textStart = out.size();
    appendXmlEscaped(out, line);
    // A line of nothing but control characters leaves no paragraph.
    if (out.size() == textStart) {
        // Truncating to start also drops the opening tag, so out is left exactly as it was before
        // the call.
        out.resize(start);
        return;
    }
    out.append("</p>\n");
}

}  // namespace

std::string_view styleSheet() {
    return kStyleSheet;
}

std::string titlePage(const EpubContents& book) {
    std::string out;
    appendPageStart(out, book.title, book.language);
    // Each byline is written only when its value is non-empty. The label goes directly before the
    // value with nothing between them.
    if (!book.author.empty()) {
        out.append("  <p class=\"byline\">");
        appendXmlEscaped(out, book.authorLabel);
        appendXmlEscaped(out, book.author);
        out.append("</p>\n");
    }
    if (!book.source.empty()) {
        out.append("  <p class=\"byline\">");
        appendXmlEscaped(out, book.sourceLabel);
        appendXmlEscaped(out, book.source);
        out.append("</p>\n");
    }
    out.append(kPageEnd);
    return out;
}

std::string chapterPage(std::string_view title, std::string_view gbkText) {
    // GBK text is decoded without any conversion, for a zh-CN book. The notice is the default
    // missing-chapter text of a fresh EpubContents.
    return chapterPageOfUtf8(title, gbkToUtf8(gbkText), "zh-CN", EpubContents().missingChapter);
}

std::string chapterPageOfUtf8(std::string_view title, std::string_view text,
                              std::string_view language, std::string_view missing) {
    std::string out;
    // Only a capacity guess: the text's size, plus an eighth for paragraph tags, plus 512 bytes
    // for the head and tail.
    out.reserve(text.size() + text.size() / 8 + 512);
    appendPageStart(out, title, language);
    const std::size_t bodyStart = out.size();
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto lineEnd =
            std::find_if(rest.begin(), rest.end(), [](char c) { return c == '\r' || c == '\n'; });
        const std::size_t end =
            lineEnd == rest.end() ? std::string_view::npos : std::size_t(lineEnd - rest.begin());
        appendParagraph(out, rest.substr(0, end));
        // A text without a final line break ends here after its last line. A text that ends in a
        // break leaves rest empty, which ends the loop instead.
        if (end == std::string_view::npos) break;
        // CRLF counts as one break. For example, "a\r\n\r\nb" yields a, an empty line that is
        // dropped, then b; it never yields two empty lines.
        const std::size_t next = rest.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
        rest.remove_prefix(next);
    }
    // Blanks alone are no text either: the chapter is missing all the same.
    if (out.size() == bodyStart) {
        // bodyStart is compared because appendParagraph adds nothing at all for lines left empty.
        out.append("  <p class=\"missing\">");
        appendXmlEscaped(out, missing);
        out.append("</p>\n");
    }
    out.append(kPageEnd);
    return out;
}

}  // namespace zanbo
