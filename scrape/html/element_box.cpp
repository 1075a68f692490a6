/*
 * Gives each element the box it gets from its tag before any style, and adjusts that box for a
 * display set by a style or for blockification. The defaults come from one compile-time table
 * indexed by GumboTag. defaultPresenceOf separately says whether the element is rendered at all. A
 * caller starts from defaultBoxOf, may pass the box through withDisplay and blockified, and then
 * asks lineBreaksAround how many breaks the final box needs.
 */
#include "html/element_box.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "text/ascii.h"

namespace zanbo {
namespace {

// There is one slot for every GumboTag value up to GUMBO_TAG_LAST, GUMBO_TAG_UNKNOWN included.
// Tags not listed keep the default: inline, with all content shown.
constexpr std::array<ElementBox, GUMBO_TAG_LAST + 1> kBoxByTag = [] {
    std::array<ElementBox, GUMBO_TAG_LAST + 1> boxes{};
    for (GumboTag tag :
         {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
          GUMBO_TAG_BODY,    GUMBO_TAG_CAPTION,  GUMBO_TAG_CENTER,     GUMBO_TAG_DD,
          GUMBO_TAG_DETAILS, GUMBO_TAG_DIR,      GUMBO_TAG_DIV,        GUMBO_TAG_DL,
          GUMBO_TAG_DT,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
          GUMBO_TAG_FOOTER,  GUMBO_TAG_FORM,     GUMBO_TAG_HEADER,     GUMBO_TAG_HGROUP,
          GUMBO_TAG_HR,      GUMBO_TAG_LEGEND,   GUMBO_TAG_LI,         GUMBO_TAG_MAIN,
          GUMBO_TAG_MENU,    GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_SECTION,
          GUMBO_TAG_SUMMARY, GUMBO_TAG_TABLE,    GUMBO_TAG_UL,         GUMBO_TAG_H1,
          GUMBO_TAG_H2,      GUMBO_TAG_H3,       GUMBO_TAG_H4,         GUMBO_TAG_H5,
          GUMBO_TAG_H6,      GUMBO_TAG_PRE,      GUMBO_TAG_LISTING,    GUMBO_TAG_PLAINTEXT,
          GUMBO_TAG_XMP,     GUMBO_TAG_P}) {
        boxes[tag].kind = BoxKind::Block;
    }
    // Only p is a paragraph; other blocks such as div get one line break, not two.
    boxes[GUMBO_TAG_P].paragraph = true;
    for (GumboTag tag :
         {GUMBO_TAG_IMG, GUMBO_TAG_INPUT, GUMBO_TAG_TEXTAREA, GUMBO_TAG_AUDIO, GUMBO_TAG_VIDEO,
          GUMBO_TAG_CANVAS, GUMBO_TAG_OBJECT, GUMBO_TAG_IFRAME, GUMBO_TAG_EMBED}) {
        boxes[tag].kind = BoxKind::InlineBlock;
        boxes[tag].content = BoxContent::None;
    }
    // A button is inline-block like the replaced controls but keeps its content, so its label
    // shows.
    boxes[GUMBO_TAG_BUTTON].kind = BoxKind::InlineBlock;
    boxes[GUMBO_TAG_TD].kind = BoxKind::Cell;
    boxes[GUMBO_TAG_TH].kind = BoxKind::Cell;
    boxes[GUMBO_TAG_TR].kind = BoxKind::Row;
    for (GumboTag tag : {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}) {
        boxes[tag].kind = BoxKind::RowGroup;
    }
    // Assigning a whole struct resets every other field, so the ownBox loop below must run after
    // these lines or select and optgroup would lose the flag.
    boxes[GUMBO_TAG_SELECT] = {BoxKind::Inline, BoxContent::OptionsAndGroups};
    boxes[GUMBO_TAG_OPTGROUP] = {BoxKind::Block, BoxContent::Options};
    boxes[GUMBO_TAG_OPTION].kind = BoxKind::Block;
    boxes[GUMBO_TAG_BR].kind = BoxKind::LineBreak;
    for (GumboTag tag : {GUMBO_TAG_SELECT, GUMBO_TAG_OPTGROUP, GUMBO_TAG_OPTION, GUMBO_TAG_BR}) {
        boxes[tag].ownBox = true;
    }
    return boxes;
}();

bool hasAttributeValue(const GumboElement& element, const char* name, std::string_view value) {
    const GumboAttribute* const attribute = gumbo_get_attribute(&element.attributes, name);
    if (!attribute) return false;
    const std::string_view actual = attribute->value;
    // Only the attribute's value is lowered, so `value` must be lower case: "HIDDEN" matches
    // "hidden", but an upper-case `value` would match nothing.
    return actual.size() == value.size() &&
           std::equal(actual.begin(), actual.end(), value.begin(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

}  // namespace

DefaultPresence defaultPresenceOf(const GumboElement& element) {
    switch (element.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_RP:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_DATALIST:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
            return DefaultPresence::WhenDisplayed;
        // A template's content is no child of it; noscript's is what a browser without
        // scripting would show; the rest the browser hides with an important rule.
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
            return DefaultPresence::Never;
        case GUMBO_TAG_INPUT:
            // An input of type hidden is never shown; an input of any other type is rendered.
            return hasAttributeValue(element, "type", "hidden") ? DefaultPresence::Never
                                                                : DefaultPresence::Rendered;
        case GUMBO_TAG_AUDIO:
            // Audio with no controls attribute has no box.
            return gumbo_get_attribute(&element.attributes, "controls") ? DefaultPresence::Rendered
                                                                        : DefaultPresence::Never;
        default:
            return DefaultPresence::Rendered;
    }
}

ElementBox defaultBoxOf(const GumboElement& element) {
    const auto tag = static_cast<std::size_t>(element.tag);
    // A tag value outside the table falls back to a plain inline box.
    return tag < kBoxByTag.size() ? kBoxByTag[tag] : ElementBox{};
}

ElementBox withDisplay(ElementBox box, DisplaySetting display) {
    // A select, option group, option or br keeps its box whatever display the page gives it.
    if (box.ownBox) return box;
    // A replaced element stays one: no table part, no flex container, nothing inside shown.
    const bool replaced = box.content == BoxContent::None;
    switch (display) {
        case DisplaySetting::Block:
            box.kind = BoxKind::Block;
            break;
        case DisplaySetting::Flex:
            box.kind = BoxKind::Block;
            // Flex children are laid out as blocks, unless the box is replaced and shows no
            // children anyway.
            box.childrenAreBlocks = !replaced;
            break;
        case DisplaySetting::InlineFlex:
            box.kind = BoxKind::InlineBlock;
            box.childrenAreBlocks = !replaced;
            break;
        case DisplaySetting::Inline:
            // Given display:inline, an image or control still stays one atomic inline-block.
            box.kind = replaced ? BoxKind::InlineBlock : BoxKind::Inline;
            break;
        case DisplaySetting::InlineBlock:
            box.kind = BoxKind::InlineBlock;
            break;
        case DisplaySetting::Cell:
            if (!replaced) box.kind = BoxKind::Cell;
            break;
        case DisplaySetting::Row:
            if (!replaced) box.kind = BoxKind::Row;
            break;
        case DisplaySetting::RowGroup:
            if (!replaced) box.kind = BoxKind::RowGroup;
            break;
        case DisplaySetting::Contents:
            // Clearing paragraph drops the two breaks a p would keep, so a p with display:contents
            // adds none.
            box.kind = BoxKind::NoBox;
            box.paragraph = false;
            break;
        // The other settings, Unset among them, leave the tag's box unchanged.
        default:
            break;
    }
    return box;
}

ElementBox blockified(ElementBox box) {
    switch (box.kind) {
        case BoxKind::Inline:
        case BoxKind::InlineBlock:
        case BoxKind::Cell:
        case BoxKind::Row:
        case BoxKind::RowGroup:
            // Inline boxes and table parts become blocks. LineBreak, NoBox and Block boxes stay as
            // they are, and content and paragraph carry over.
            box.kind = BoxKind::Block;
            break;
        default:
            break;
    }
    return box;
}

int lineBreaksAround(const ElementBox& box) {
    // paragraph takes precedence over kind: a p with display:inline still gets 2, a div gets 1,
    // and a span, cell or row gets 0.
    if (box.paragraph) return 2;
    return box.kind == BoxKind::Block ? 1 : 0;
}

}  // namespace zanbo
