/*
 * Reads the display, visibility, white-space, float and position declarations of a CSS declaration
 * block into a StyleDeclarations. parseDeclarations splits the block at semicolons and each
 * declaration at its first colon, strips a trailing !important, and normalizes the value with
 * Keywords. It then maps the value through that property's keyword table and lets declare settle
 * it against any earlier declaration. Other properties are ignored, and a value found in no table
 * maps to Unset and is dropped.
 */
#include "html/style_declarations.h"

#include <cstddef>
#include <utility>

#include "text/ascii.h"

namespace zanbo {
namespace {

// A value's keywords in lower case, each run of white space inside it as one blank. A value
// longer than any this program knows reads as empty: it matches nothing. Inline styles are read
// for every element, so this takes no allocation.
class Keywords {
public:
    explicit Keywords(std::string_view value) {
        for (char c : value) {
            if (isAsciiSpace(c)) {
                // A blank is written only after a non-blank character, so leading white space
                // vanishes and each inner run becomes one blank: "  Inline \t Block " gives
                // "inline block ".
                if (size_ == 0 || buffer_[size_ - 1] == ' ') continue;
                c = ' ';
            }
            // The check comes before the write, so exactly 48 characters still fit; one more
            // empties the value, and the empty string is in no table, so it maps to Unset.
            if (size_ == sizeof buffer_) {
                size_ = 0;
                return;
            }
            buffer_[size_++] = lowerAscii(c);
        }
        // At most one trailing blank can exist, since runs are already collapsed.
        if (size_ > 0 && buffer_[size_ - 1] == ' ') --size_;
    }

    std::string_view view() const { return {buffer_, size_}; }

private:
    char buffer_[48];
    std::size_t size_ = 0;
};

// Only `text` is folded to lower case; `lowerCase` must already be lower case to match.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lowerAscii(text[i]) != lowerCase[i]) return false;
    }
    return true;
}

// A linear scan of a small table; a value in no entry gives Unset, which declare then drops.
template <typename Setting, std::size_t N>
Setting lookUp(std::string_view value, const std::pair<std::string_view, Setting> (&values)[N]) {
    for (const auto& [name, setting] : values) {
        if (value == name) return setting;
    }
    return Setting::Unset;
}

DisplaySetting singleDisplayValue(std::string_view value) {
    using D = DisplaySetting;
    static constexpr std::pair<std::string_view, DisplaySetting> kValues[] = {
        {"none", D::None},
        {"block", D::Block},
        {"list-item", D::Block},
        {"table", D::Block},
        {"flow-root", D::Block},
        {"table-caption", D::Block},
        {"table-row", D::Row},
        {"table-row-group", D::RowGroup},
        {"table-header-group", D::RowGroup},
        {"table-footer-group", D::RowGroup},
        {"table-cell", D::Cell},
        {"flex", D::Flex},
        {"grid", D::Flex},
        {"-webkit-box", D::Flex},
        {"-webkit-flex", D::Flex},
        {"inline-flex", D::InlineFlex},
        {"inline-grid", D::InlineFlex},
        {"-webkit-inline-box", D::InlineFlex},
        {"-webkit-inline-flex", D::InlineFlex},
        {"inline", D::Inline},
        {"initial", D::Inline},
        {"flow", D::Inline},
        {"contents", D::Contents},
        {"inline-block", D::InlineBlock},
        {"inline-table", D::InlineBlock},
        {"ruby", D::Shown},
        {"ruby-base", D::Shown},
        {"ruby-text", D::Shown},
        {"ruby-base-container", D::Shown},
        {"ruby-text-container", D::Shown},
        {"table-column", D::Shown},
        {"table-column-group", D::Shown},
        {"run-in", D::Shown},
        {"math", D::Shown},
    };
    return lookUp(value, kValues);
}

// The multi-keyword forms: an outer kind (block, inline, run-in), an inner one (flow,
// flow-root, table, flex, grid, ruby) and list-item, each at most once, in any order.
DisplaySetting multipleDisplayValue(std::string_view value) {
    using D = DisplaySetting;
    std::string_view outer, inner;
    bool listItem = false;
    while (!value.empty()) {
        // Keywords leaves single blanks and none at the ends, so no word here is empty.
        const std::size_t blank = value.find(' ');
        const std::string_view word = value.substr(0, blank);
        value = blank == std::string_view::npos ? std::string_view() : value.substr(blank + 1);
        std::string_view* slot = nullptr;
        if (word == "block" || word == "inline" || word == "run-in") {
            slot = &outer;
        } else if (word == "flow" || word == "flow-root" || word == "table" || word == "flex" ||
                   word == "grid" || word == "ruby") {
            slot = &inner;
        } else if (word == "list-item" && !listItem) {
            listItem = true;
            continue;
        } else {
            return D::Unset;
        }
        // A second outer or inner keyword, such as "block inline", makes the whole value invalid.
        if (!slot->empty()) return D::Unset;
        *slot = word;
    }
    // Worked cases: "inline flex" gives InlineFlex, "block ruby" gives Block, "ruby list-item"
    // gives Shown, "list-item inline" gives InlineBlock, "inline flow-root" gives InlineBlock, and
    // "flow list-item" falls through to Block.
    const bool inlineLevel = outer == "inline";
    if (outer == "run-in") return D::Shown;
    if (inner == "flex" || inner == "grid") return inlineLevel ? D::InlineFlex : D::Flex;
    if (inner == "ruby") return inlineLevel || outer.empty() ? D::Shown : D::Block;
    if (inlineLevel) {
        return inner.empty() || inner == "flow" ? (listItem ? D::InlineBlock : D::Inline)
                                                : D::InlineBlock;
    }
    return D::Block;
}

// Any blank in a normalized value marks the multi-keyword form.
DisplaySetting displayValue(std::string_view value) {
    return value.find(' ') == std::string_view::npos ? singleDisplayValue(value)
                                                     : multipleDisplayValue(value);
}

VisibilitySetting visibilityValue(std::string_view value) {
    using V = VisibilitySetting;
    static constexpr std::pair<std::string_view, VisibilitySetting> kValues[] = {
        {"hidden", V::Hidden},
        {"collapse", V::Hidden},
        {"visible", V::Visible},
        {"initial", V::Visible},
    };
    return lookUp(value, kValues);
}

WhiteSpaceSetting whiteSpaceValue(std::string_view value) {
    using W = WhiteSpaceSetting;
    // white-space-collapse's own keywords beside white-space's.
    static constexpr std::pair<std::string_view, WhiteSpaceSetting> kValues[] = {
        {"normal", W::Collapse},
        {"nowrap", W::Collapse},
        {"initial", W::Collapse},
        {"collapse", W::Collapse},
        {"pre", W::Preserve},
        {"pre-wrap", W::Preserve},
        {"break-spaces", W::Preserve},
        {"preserve", W::Preserve},
        {"pre-line", W::PreserveLineBreaks},
        {"preserve-breaks", W::PreserveLineBreaks},
    };
    return lookUp(value, kValues);
}

FloatSetting floatValue(std::string_view value) {
    using F = FloatSetting;
    static constexpr std::pair<std::string_view, FloatSetting> kValues[] = {
        {"none", F::None},      {"initial", F::None},          {"left", F::Floating},
        {"right", F::Floating}, {"inline-start", F::Floating}, {"inline-end", F::Floating},
    };
    return lookUp(value, kValues);
}

PositionSetting positionValue(std::string_view value) {
    using P = PositionSetting;
    static constexpr std::pair<std::string_view, PositionSetting> kValues[] = {
        {"static", P::InFlow}, {"initial", P::InFlow},     {"relative", P::InFlow},
        {"sticky", P::InFlow}, {"absolute", P::OutOfFlow}, {"fixed", P::OutOfFlow},
    };
    return lookUp(value, kValues);
}

// A declaration of equal importance replaces the one before; a plain one never replaces an
// important one. Unset values are dropped, as a browser drops invalid declarations.
template <typename Setting>
void declare(Setting value, bool important, Setting& setting, bool& settingImportant) {
    // For "display: none !important; display: block", the plain block is dropped and None stays.
    if (value == Setting::Unset || (settingImportant && !important)) return;
    setting = value;
    settingImportant = important;
}

// Splits "value !important" into the value and its importance.
std::pair<std::string_view, bool> withoutImportance(std::string_view value) {
    // The last '!' counts, and the text after it is trimmed and compared without regard to case,
    // so "none ! IMPORTANT" gives {"none", true}.
    const std::size_t bang = value.rfind('!');
    if (bang == std::string_view::npos ||
        !equalsIgnoringCase(trimmed(value.substr(bang + 1)), "important")) {
        // Without a valid important marker, the value stays whole, '!' included, and matches no
        // keyword.
        return {value, false};
    }
    return {trimmed(value.substr(0, bang)), true};
}

}  // namespace

StyleDeclarations parseDeclarations(std::string_view block) {
    StyleDeclarations d;
    std::size_t start = 0;
    // `<=` lets the piece after the last semicolon be read, and a block without any semicolon is
    // read as one piece. A trailing semicolon leaves an empty last piece, which has no colon and
    // is skipped.
    while (start <= block.size()) {
        std::size_t end = block.find(';', start);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view declaration = block.substr(start, end - start);
        // Once `end` reaches the block's size, this moves past it and ends the loop.
        start = end + 1;
        const std::size_t colon = declaration.find(':');
        // A piece without a colon, such as one left empty by ";;", is no declaration and is
        // skipped.
        if (colon == std::string_view::npos) continue;
        const std::string_view property = trimmed(declaration.substr(0, colon));
        const auto [rawValue, important] =
            withoutImportance(trimmed(declaration.substr(colon + 1)));
        const Keywords keywords(rawValue);
        const std::string_view value = keywords.view();
        // Property names match without regard to case, while the value has already been lowered by
        // Keywords.
        if (equalsIgnoringCase(property, "display")) {
            declare(displayValue(value), important, d.display, d.displayImportant);
        } else if (equalsIgnoringCase(property, "visibility")) {
            declare(visibilityValue(value), important, d.visibility, d.visibilityImportant);
        } else if (equalsIgnoringCase(property, "white-space") ||
                   equalsIgnoringCase(property, "white-space-collapse")) {
            declare(whiteSpaceValue(value), important, d.whiteSpace, d.whiteSpaceImportant);
        } else if (equalsIgnoringCase(property, "float")) {
            declare(floatValue(value), important, d.floating, d.floatingImportant);
        } else if (equalsIgnoringCase(property, "position")) {
            declare(positionValue(value), important, d.position, d.positionImportant);
        }
    }
    return d;
}

}  // namespace zanbo
