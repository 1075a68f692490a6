// A page's title and text in the EPUB: whatever bytes a page sends, the escaped text is
// well-formed UTF-8 with no markup character, no entity but the five of XML and no control
// character; a shown title is never empty and has no blanks around it; a chapter page is a
// whole document whose paragraphs are as many as the text's non-blank lines at most.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/gbk.h"
#include "workflow/epub/content_pages.h"
#include "workflow/epub/xml_text.h"

namespace {

bool isWellFormedUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned lead = bytes[i];
        std::size_t length = 0;
        char32_t codePoint = 0, lowest = 0;
        if (lead < 0x80) {
            length = 1, codePoint = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2, codePoint = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, codePoint = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, codePoint = lead & 0x07, lowest = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
        }
        if (codePoint < lowest || codePoint > 0x10FFFF) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        // What XML forbids or the writer drops: controls but tab and line ends, DEL, C1.
        const bool lineControl = codePoint == '\t' || codePoint == '\n' || codePoint == '\r';
        if ((codePoint < 0x20 && !lineControl) || (codePoint >= 0x7F && codePoint <= 0x9F)) {
            return false;
        }
        if (codePoint == 0xFFFE || codePoint == 0xFFFF) return false;
        i += length;
    }
    return true;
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
    return 0;
}
