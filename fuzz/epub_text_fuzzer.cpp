// A page's title and text in the EPUB: whatever bytes a page sends, the escaped text is
// well-formed UTF-8 with no markup character, no entity but the five of XML and no control
// character; a shown title is never empty and has no blanks around it; a chapter page is a
// whole document whose paragraphs are as many as the text's non-blank lines at most; a sort key
// holds lower-case ASCII letters and digits in words parted by single blanks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/gbk.h"
#include "utf8_code_points.h"
#include "workflow/epub/content_pages.h"
#include "workflow/epub/sort_key.h"
#include "workflow/epub/xml_text.h"

namespace {

// What XML forbids or the writer drops: controls but tab and line ends, DEL, C1, U+FFFE, U+FFFF.
bool isWellFormedUtf8(std::string_view text) {
    return allCodePoints(text, [](char32_t codePoint) {
        const bool lineControl = codePoint == '\t' || codePoint == '\n' || codePoint == '\r';
        return !((codePoint < 0x20 && !lineControl) || (codePoint >= 0x7F && codePoint <= 0x9F) ||
                 codePoint == 0xFFFE || codePoint == 0xFFFF);
    });
}

bool isEscaped(std::string_view text) {
    if (text.find_first_of("<>\"'") != std::string_view::npos) return false;
    for (std::size_t at = text.find('&'); at != std::string_view::npos;
         at = text.find('&', at + 1)) {
        const std::string_view rest = text.substr(at);
        bool known = false;
        for (const std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
            known = known || rest.starts_with(entity);
        }
        if (!known) return false;
    }
    return true;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view gbk(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = zanbo::gbkToUtf8(gbk);
    const std::string escaped = zanbo::xmlEscaped(utf8);
    if (!isWellFormedUtf8(escaped) || !isEscaped(escaped)) abort();

    const std::string title = zanbo::displayTitle(gbk, "x");
    if (title.empty() || !isWellFormedUtf8(title)) abort();
    for (const char blank : {' ', '\t', '\r', '\n'}) {
        if (title.front() == blank || title.back() == blank) abort();
    }

    const std::string page = zanbo::chapterPage(title, gbk);
    if (!isWellFormedUtf8(page) || !page.ends_with("</body>\n</html>\n")) abort();
    const std::size_t lines = occurrences(utf8, "\n") + occurrences(utf8, "\r") + 1;
    if (occurrences(page, "<p") > lines) abort();
    if (occurrences(page, "<h1>") != 1 || occurrences(page, "<script") != 0) abort();

    const std::string key = zanbo::sortKey(utf8);
    if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) abort();
    if (key.find("  ") != std::string::npos) abort();
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')) abort();
    }
    return 0;
}
