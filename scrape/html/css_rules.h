#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zanbo {

// The properties that decide whether text is shown and how it is laid out, as far as this
// program reads CSS. Display values: Shown keeps the element's own way (values such as ruby that
// change nothing in its text), Block for block-level boxes (block, list-item, table, table-row,
// flow-root, flex, grid and the other table parts), Cell for table-cell, InlineBlock for atomic
// inline boxes.
enum class DisplaySetting : unsigned char { Unset, None, Shown, Inline, InlineBlock, Block, Cell };
enum class VisibilitySetting : unsigned char { Unset, Hidden, Visible };
// Collapse: normal and nowrap; Preserve: pre, pre-wrap, break-spaces; PreserveLineBreaks:
// pre-line (blanks collapse, line breaks stay).
enum class WhiteSpaceSetting : unsigned char { Unset, Collapse, Preserve, PreserveLineBreaks };

struct StyleDeclarations {
    DisplaySetting display = DisplaySetting::Unset;
    bool displayImportant = false;
    VisibilitySetting visibility = VisibilitySetting::Unset;
    bool visibilityImportant = false;
    WhiteSpaceSetting whiteSpace = WhiteSpaceSetting::Unset;
    bool whiteSpaceImportant = false;

    bool empty() const {
        return display == DisplaySetting::Unset && visibility == VisibilitySetting::Unset &&
               whiteSpace == WhiteSpaceSetting::Unset;
    }
};

// The display, visibility and white-space declarations of a declaration block (a style
// attribute or the inside of a rule's braces); a later declaration wins over an earlier one of
// equal weight.
StyleDeclarations parseDeclarations(std::string_view block);

// A tag, classes and ids that one element must all have.
struct CompoundSelector {
    GumboTag tag = GUMBO_TAG_LAST;  // GUMBO_TAG_LAST: any element
    std::string tagName;            // lower case, for tags gumbo does not know
    std::vector<std::string> classes;
    std::vector<std::string> ids;
};

// Compound selectors from the outermost to the element itself; childOf[i] says whether
// compounds[i + 1] must be a child of compounds[i] (else a descendant).
struct Selector {
    std::vector<CompoundSelector> compounds;
    std::vector<bool> childOf;
    int specificity = 0;
};

struct StyleRule {
    Selector selector;
    StyleDeclarations declarations;
};

// Hostile stylesheets could make matching cost by the square of the page; beyond these, rules
// are not read.
inline constexpr std::size_t kMaxCompoundSelectors = 128;
inline constexpr std::size_t kMaxCompoundsPerSelector = 8;

// Appends the rules of a stylesheet that set display, visibility or white-space, one per simple
// selector (tags, classes, ids, "*", descendant and child combinators). Selectors with anything
// else, and at-rules with their blocks, are skipped. Stops adding once the rules hold
// kMaxCompoundSelectors compounds in all.
void appendStyleRules(std::string_view css, std::vector<StyleRule>& rules);

}  // namespace zanbo
