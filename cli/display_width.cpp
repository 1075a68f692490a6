/*
 * Measures UTF-8 text in terminal columns and cuts it to fit, both by walking code points with
 * ICU's U8_NEXT and giving each a width from its general category and East Asian Width property.
 * fitToWidth measures the whole text first, then walks it again, keeping the end of the last
 * character that still leaves room for the one-column ellipsis.
 */
#include "cli/display_width.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zanbo {
namespace {

constexpr std::string_view kEllipsis = "…";
constexpr std::size_t kEllipsisWidth = 1;

// U8_NEXT leaves c negative for an ill-formed sequence, which counts one column. Ambiguous-width
// characters fall through to one column, since only wide and full-width give two.
std::size_t codePointWidth(UChar32 c) {
    if (c < 0) return 1;
    if (c == 0) return 0;
    const auto category = static_cast<UCharCategory>(u_charType(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
        category == U_FORMAT_CHAR) {
        return 0;
    }
    const auto width =
        static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Calls visit(end offset, width) for each character in turn until it returns false.
template <typename Visit>
void forEachCharacter(std::string_view utf8, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        // U8_NEXT moves offset past the character, or past the ill-formed bytes, so the visitor
        // always gets an offset on a character boundary.
        U8_NEXT(bytes, offset, length, c);
        if (!visit(static_cast<std::size_t>(offset), codePointWidth(c))) return;
    }
}

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    forEachCharacter(utf8, [&width](std::size_t, std::size_t columns) {
        width += columns;
        return true;
    });
    return width;
}

std::string fitToWidth(std::string_view utf8, std::size_t columns) {
    // Text that already fits comes back whole, with no ellipsis.
    if (displayWidth(utf8) <= columns) return std::string(utf8);
    // With zero columns not even the ellipsis fits, so the result is empty.
    if (columns < kEllipsisWidth) return {};
    const std::size_t room = columns - kEllipsisWidth;
    std::size_t width = 0;
    std::size_t cut = 0;
    forEachCharacter(utf8, [&](std::size_t end, std::size_t characterWidth) {
        // Example: "第一章" (6 columns) into 5 columns leaves a room of 4. Two characters take 4, the
        // third would make 6, so cut stays after the second and the result is "第一…", 5 columns.
        if (width + characterWidth > room) return false;
        width += characterWidth;
        cut = end;
        return true;
    });
    return std::string(utf8.substr(0, cut)).append(kEllipsis);
}

}  // namespace zanbo
