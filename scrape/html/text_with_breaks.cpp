#include "html/text_with_breaks.h"

#include <array>
#include <cstddef>

#include "text/ascii.h"

namespace zanbo {
namespace {

struct CharacterReference {
    std::string_view source;  // after the "&"
    std::string_view utf8;
};

constexpr std::array<CharacterReference, 5> kReferences = {{
    {"nbsp;", "\xC2\xA0"},
    {"amp;", "&"},
    {"lt;", "<"},
    {"gt;", ">"},
    {"quot;", "\""},
}};

// Length of a br tag at the start of `source` ("<br>", "<BR/>", "<br />" and the like), or 0.
std::size_t brTagLength(std::string_view source) {
    if (source.size() < 4 || (source[1] != 'b' && source[1] != 'B') ||
        (source[2] != 'r' && source[2] != 'R')) {
        return 0;
    }
    std::size_t i = 3;
    while (i < source.size() && isAsciiSpace(source[i])) ++i;
    if (i < source.size() && source[i] == '/') {
        ++i;
        while (i < source.size() && isAsciiSpace(source[i])) ++i;
    }
    return i < source.size() && source[i] == '>' ? i + 1 : 0;
}

enum class ByteKind : unsigned char { Text, Markup, NeedsCheck, Replaced };

// The parser turns these into U+FFFD: C0 controls other than tab, LF and CR, DEL, C1 controls
// (lead byte 0xC2), noncharacters (lead byte 0xEF). Code points beyond the BMP are left to the
// parser as well.
constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int byte = 0; byte < 0x20; ++byte) kinds[byte] = ByteKind::Replaced;
    for (int byte : {'\t', '\n', '\r'}) kinds[byte] = ByteKind::Text;
    kinds['<'] = ByteKind::Markup;
    kinds['&'] = ByteKind::Markup;
    kinds[0x7F] = ByteKind::Replaced;
    kinds[0xC2] = ByteKind::NeedsCheck;
    kinds[0xEF] = ByteKind::NeedsCheck;
    for (int byte = 0xF0; byte < 0x100; ++byte) kinds[byte] = ByteKind::Replaced;
    return kinds;
}();

ByteKind kindAt(std::string_view source, std::size_t i) {
    return kByteKinds[static_cast<unsigned char>(source[i])];
}

// For a character whose lead byte is 0xC2 or 0xEF: whether it is a C1 control or a noncharacter.
bool parserReplaces(std::string_view source, std::size_t i) {
    const auto byte = [&](std::size_t k) {
        return k < source.size() ? static_cast<unsigned char>(source[k]) : 0u;
    };
    if (byte(i) == 0xC2) return byte(i + 1) < 0xA0;
    const unsigned char second = byte(i + 1), third = byte(i + 2);
    return (second == 0xB7 && third >= 0x90 && third <= 0xAF) || (second == 0xBF && third >= 0xBE);
}

// Lays out the br tag or character reference at `i` and steps past it; false for anything else.
bool appendMarkup(std::string_view source, std::size_t& i, TextLayout& text) {
    if (source[i] == '<') {
        const std::size_t length = brTagLength(source.substr(i));
        if (length == 0) return false;
        text.lineBreak();
        i += length;
        return true;
    }
    const std::string_view rest = source.substr(i + 1);
    for (const auto& reference : kReferences) {
        if (rest.starts_with(reference.source)) {
            text.appendCollapsible(reference.utf8);
            i += 1 + reference.source.size();
            return true;
        }
    }
    return false;
}

}  // namespace

bool appendTextWithBreaks(std::string_view utf8, TextLayout& text) {
    std::size_t runStart = 0;
    std::size_t i = 0;
    const auto flushRun = [&] { text.appendCollapsible(utf8.substr(runStart, i - runStart)); };
    while (i < utf8.size()) {
        switch (kindAt(utf8, i)) {
            case ByteKind::Text:
                ++i;
                break;
            case ByteKind::NeedsCheck:
                if (parserReplaces(utf8, i)) return false;
                ++i;
                break;
            case ByteKind::Replaced:
                return false;
            case ByteKind::Markup: {
                flushRun();
                if (!appendMarkup(utf8, i, text)) return false;
                runStart = i;
                break;
            }
        }
    }
    flushRun();
    return true;
}

}  // namespace zanbo
