#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "html/style_declarations.h"

namespace zanbo {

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

// Appends the rules of a stylesheet that set display, visibility, white-space, float or
// position, one per simple selector (tags, classes, ids, "*", descendant and child combinators).
// Selectors with anything else, and at-rules with their blocks, are skipped. Stops adding once the
// rules hold kMaxCompoundSelectors compounds in all.
void appendStyleRules(std::string_view css, std::vector<StyleRule>& rules);

}  // namespace zanbo
