#pragma once

#include <gumbo.h>

#include "inner_text_builder.h"

namespace zanbo {

// Appends the text that a browser renders for the children of `root`. The walk keeps its own
// stack, so nesting depth costs heap, not call stack.
void appendRenderedText(const GumboNode& root, InnerTextBuilder& text);

}  // namespace zanbo
