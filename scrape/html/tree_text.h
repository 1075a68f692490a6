#pragma once

#include <gumbo.h>

#include <vector>

#include "html/css_rules.h"
#include "html/text_layout.h"

namespace zanbo {

// The rules of the style elements in the tree, in document order.
std::vector<StyleRule> styleRulesOf(const GumboNode& root);

// Appends the text that a browser renders for the children of `root`, leaving out what the
// hidden attribute, inline style, the tree's own style rules and closed details hide. The walk
// keeps its own stack, so nesting depth costs heap, not call stack.
void appendTreeText(const GumboNode& root, TextLayout& text);

}  // namespace zanbo
