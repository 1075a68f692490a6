#pragma once

#include <gumbo.h>

#include "html/style_declarations.h"

namespace zanbo {

// How an element's box sits among its neighbours, as far as the text can tell.
enum class BoxKind : unsigned char {
    Inline,
    InlineBlock,  // inline as one whole, its content laid out inside; images and controls too
    Block,        // on lines of its own
    Cell,         // a tab before the next cell of its row
    Row,          // a line break before the next row of its table
    RowGroup,     // its rows belong to the table around it
    LineBreak,
    NoBox,  // display:contents: its children take its place
};

// Which of its children a box shows.
enum class BoxContent : unsigned char {
    All,
    None,              // replaced elements: images, media, embedded documents, controls
    OptionsAndGroups,  // a select
    Options,           // an option group
};

struct ElementBox {
    BoxKind kind = BoxKind::Inline;
    BoxContent content = BoxContent::All;
    bool paragraph = false;          // a p: two line breaks before and after, whatever its display
    bool childrenAreBlocks = false;  // a flex or grid container
    bool ownBox = false;  // a select, option group, option or br: display keeps it as it is
};

// Whether an element is rendered without a display from a style, by its tag and the attributes
// a browser's own style sheet looks at. WhenDisplayed: hidden by the browser's display:none,
// which a display from the page overrides (script, style, rp and the like).
enum class DefaultPresence : unsigned char { Rendered, WhenDisplayed, Never };

DefaultPresence defaultPresenceOf(const GumboElement& element);

// The box an element gets from its tag alone.
ElementBox defaultBoxOf(const GumboElement& element);

// The box with a display value other than none applied.
ElementBox withDisplay(ElementBox box, DisplaySetting display);

// The box laid out as a block: a float, an absolutely positioned box, the child of a flex or
// grid container.
ElementBox blockified(ElementBox box);

// The line breaks required before and after the box when it is visible.
int lineBreaksAround(const ElementBox& box);

}  // namespace zanbo
