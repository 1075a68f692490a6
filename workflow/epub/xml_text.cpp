/*
 * Prepares text for XHTML. Escaping walks the UTF-8 bytes once: it drops the control characters
 * that dropLength picks and puts entities in place of the five XML specials. Display text first
 * loses its controls, then its ASCII and ideographic blanks, and falls back when nothing is left.
 */
#include "workflow/epub/xml_text.h"

#include "text/gbk.h"

namespace zanbo {
namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// The length of the character at utf8[i] that must not be copied, or 0 to copy the byte.
std::size_t dropLength(std::string_view utf8, std::size_t i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // Below 0x20 only tab, line feed and carriage return are kept, so "a\x01b" becomes "ab".
    if (byte < 0x20) return byte == '\t' || byte == '\n' || byte == '\r' ? 0 : 1;
    if (byte == 0x7F) return 1;
    // C1 controls, U+0080 to U+009F.
    if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
        return 2;
    }
    return 0;
}

std::string_view entityFor(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&apos;";
        default:
            return {};
    }
}

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmedBlanks(std::string_view text) {
    // The checks alternate between the two kinds, so a blank, an ideographic space and another
    // blank at an end all go.
    for (;;) {
        if (!text.empty() && isXmlBlank(text.front())) {
            text.remove_prefix(1);
        } else if (text.starts_with(kIdeographicSpace)) {
            text.remove_prefix(kIdeographicSpace.size());
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && isXmlBlank(text.back())) {
            text.remove_suffix(1);
        } else if (text.ends_with(kIdeographicSpace)) {
            text.remove_suffix(kIdeographicSpace.size());
        } else {
            break;
        }
    }
    return text;
}

std::string withoutControls(std::string_view utf8) {
    std::string kept;
    kept.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        if (const std::size_t drop = dropLength(utf8, i); drop > 0) {
            i += drop;
            continue;
        }
        kept += utf8[i++];
    }
    return kept;
}

}  // namespace

void appendXmlEscaped(std::string& out, std::string_view utf8) {
    // copied marks where the pending run of plain bytes starts, and the run is appended in one
    // piece before each entity or drop: for "a<b" this appends "a", then "&lt;", then "b" after
    // the loop.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t drop = dropLength(utf8, i);
        const std::string_view entity = drop == 0 ? entityFor(utf8[i]) : std::string_view();
        if (drop == 0 && entity.empty()) {
            ++i;
            continue;
        }
        out.append(utf8.substr(copied, i - copied));
        out.append(entity);
        i += drop > 0 ? drop : 1;
        copied = i;
    }
    out.append(utf8.substr(copied));
}

std::string xmlEscaped(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    appendXmlEscaped(out, utf8);
    return out;
}

std::string displayTitle(std::string_view gbkTitle, std::string_view fallback) {
    return displayText(gbkToUtf8(gbkTitle), fallback);
}

std::string displayText(std::string_view utf8, std::string_view fallback) {
    // Controls go before the trim so that one lying between blanks does not stop it; shown points
    // into kept and is copied out before kept is destroyed.
    const std::string kept = withoutControls(utf8);
    const std::string_view shown = trimmedBlanks(kept);
    return std::string(shown.empty() ? fallback : shown);
}

}  // namespace zanbo
