#pragma once

#include <string_view>

namespace zanbo {

// The display values that the text tells apart. Shown keeps the element's own way (values such
// as ruby that change nothing in its text); Contents gives the element no box of its own, its
// children stand in its place; Block for block-level boxes (block, list-item, table, flow-root,
// table-caption); Cell, Row and RowGroup for the table parts; InlineBlock for atomic inline
// boxes (inline-block, inline-table); Flex and InlineFlex for flex and grid containers, whose
// children are laid out as blocks.
enum class DisplaySetting : unsigned char {
    Unset,
    None,
    Shown,
    Inline,
    Contents,
    InlineBlock,
    Block,
    Cell,
    Row,
    RowGroup,
    Flex,
    InlineFlex,
};
// Hidden: hidden and collapse.
enum class VisibilitySetting : unsigned char { Unset, Hidden, Visible };
// Collapse: normal and nowrap; Preserve: pre, pre-wrap, break-spaces; PreserveLineBreaks:
// pre-line (blanks collapse, line breaks stay).
enum class WhiteSpaceSetting : unsigned char { Unset, Collapse, Preserve, PreserveLineBreaks };
// A floating box, like an absolutely positioned one, is laid out as a block whatever its display.
enum class FloatSetting : unsigned char { Unset, None, Floating };
// OutOfFlow: absolute and fixed; InFlow: static, relative and sticky.
enum class PositionSetting : unsigned char { Unset, InFlow, OutOfFlow };

struct StyleDeclarations {
    DisplaySetting display = DisplaySetting::Unset;
    bool displayImportant = false;
    VisibilitySetting visibility = VisibilitySetting::Unset;
    bool visibilityImportant = false;
    WhiteSpaceSetting whiteSpace = WhiteSpaceSetting::Unset;
    bool whiteSpaceImportant = false;
    FloatSetting floating = FloatSetting::Unset;
    bool floatingImportant = false;
    PositionSetting position = PositionSetting::Unset;
    bool positionImportant = false;

    bool empty() const {
        return display == DisplaySetting::Unset && visibility == VisibilitySetting::Unset &&
               whiteSpace == WhiteSpaceSetting::Unset && floating == FloatSetting::Unset &&
               position == PositionSetting::Unset;
    }
};

// The display, visibility, white-space, float and position declarations of a declaration block
// (a style attribute or the inside of a rule's braces); a later declaration wins over an earlier
// one of equal weight, and one with a value this program does not know is dropped, as a browser
// drops an invalid one.
StyleDeclarations parseDeclarations(std::string_view block);

}  // namespace zanbo
