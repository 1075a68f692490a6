#include "html/tree_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "html/element_visibility.h"
#include "text/ascii.h"

namespace zanbo {
namespace {

enum class Rendering : unsigned char {
    Inline,
    Block,        // on lines of its own
    Paragraph,    // a blank line before and after
    InlineBlock,  // inline as one whole, its content laid out inside
    Replaced,     // inline as one whole, none of its content shown (images, media, controls)
    ReplacedBlock,
    Select,       // inline, showing only its options and option groups
    OptionGroup,  // a block showing only its options
    LineBreak,
    Cell,
    Hidden,
};

constexpr std::array<Rendering, GUMBO_TAG_LAST + 1> kRenderingByTag = [] {
    std::array<Rendering, GUMBO_TAG_LAST + 1> rendering{};
    for (GumboTag tag :
         {GUMBO_TAG_ADDRESS,   GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
          GUMBO_TAG_BODY,      GUMBO_TAG_CAPTION,  GUMBO_TAG_CENTER,     GUMBO_TAG_DD,
          GUMBO_TAG_DETAILS,   GUMBO_TAG_DIR,      GUMBO_TAG_DIV,        GUMBO_TAG_DL,
          GUMBO_TAG_DT,        GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
          GUMBO_TAG_FOOTER,    GUMBO_TAG_FORM,     GUMBO_TAG_HEADER,     GUMBO_TAG_HGROUP,
          GUMBO_TAG_HR,        GUMBO_TAG_LEGEND,   GUMBO_TAG_LI,         GUMBO_TAG_MAIN,
          GUMBO_TAG_MENU,      GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_SECTION,
          GUMBO_TAG_SUMMARY,   GUMBO_TAG_TABLE,    GUMBO_TAG_TR,         GUMBO_TAG_UL,
          GUMBO_TAG_H1,        GUMBO_TAG_H2,       GUMBO_TAG_H3,         GUMBO_TAG_H4,
          GUMBO_TAG_H5,        GUMBO_TAG_H6,       GUMBO_TAG_PRE,        GUMBO_TAG_LISTING,
          GUMBO_TAG_PLAINTEXT, GUMBO_TAG_XMP,      GUMBO_TAG_OPTION}) {
        rendering[tag] = Rendering::Block;
    }
    rendering[GUMBO_TAG_P] = Rendering::Paragraph;
    for (GumboTag tag : {GUMBO_TAG_HEAD, GUMBO_TAG_TITLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE,
                         GUMBO_TAG_TEMPLATE, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_NOEMBED,
                         GUMBO_TAG_NOFRAMES, GUMBO_TAG_DATALIST, GUMBO_TAG_RP}) {
        rendering[tag] = Rendering::Hidden;
    }
    for (GumboTag tag :
         {GUMBO_TAG_IMG, GUMBO_TAG_INPUT, GUMBO_TAG_TEXTAREA, GUMBO_TAG_AUDIO, GUMBO_TAG_VIDEO,
          GUMBO_TAG_CANVAS, GUMBO_TAG_OBJECT, GUMBO_TAG_IFRAME, GUMBO_TAG_EMBED}) {
        rendering[tag] = Rendering::Replaced;
    }
    rendering[GUMBO_TAG_BUTTON] = Rendering::InlineBlock;
    rendering[GUMBO_TAG_SELECT] = Rendering::Select;
    rendering[GUMBO_TAG_OPTGROUP] = Rendering::OptionGroup;
    rendering[GUMBO_TAG_BR] = Rendering::LineBreak;
    rendering[GUMBO_TAG_TD] = Rendering::Cell;
    rendering[GUMBO_TAG_TH] = Rendering::Cell;
    return rendering;
}();

bool hasAttributeValue(const GumboElement& element, const char* name, std::string_view value) {
    const GumboAttribute* const attribute = gumbo_get_attribute(&element.attributes, name);
    if (!attribute) return false;
    const std::string_view actual = attribute->value;
    return actual.size() == value.size() &&
           std::equal(actual.begin(), actual.end(), value.begin(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

// By the tag, and by the few attributes that a browser's own style sheet hides with.
Rendering defaultRenderingOf(const GumboElement& element) {
    const auto tag = static_cast<std::size_t>(element.tag);
    if (tag >= kRenderingByTag.size()) return Rendering::Inline;
    if (element.tag == GUMBO_TAG_INPUT && hasAttributeValue(element, "type", "hidden")) {
        return Rendering::Hidden;
    }
    if (element.tag == GUMBO_TAG_AUDIO && !gumbo_get_attribute(&element.attributes, "controls")) {
        return Rendering::Hidden;
    }
    return kRenderingByTag[tag];
}

// What a display value other than none makes of an element's own rendering. A replaced element
// stays replaced, a line break stays one, a p keeps its blank lines as a block, and a select,
// its option groups and options keep their own boxes whatever the value.
Rendering withDisplay(const GumboElement& element, Rendering rendering, DisplaySetting display) {
    const bool replaced = rendering == Rendering::Replaced || rendering == Rendering::ReplacedBlock;
    if (rendering == Rendering::LineBreak || rendering == Rendering::Select ||
        rendering == Rendering::OptionGroup || element.tag == GUMBO_TAG_OPTION) {
        return rendering;
    }
    switch (display) {
        case DisplaySetting::Block:
            if (replaced) return Rendering::ReplacedBlock;
            return rendering == Rendering::Paragraph ? rendering : Rendering::Block;
        case DisplaySetting::Cell:
            return replaced ? rendering : Rendering::Cell;
        case DisplaySetting::Inline:
            return replaced ? Rendering::Replaced : Rendering::Inline;
        case DisplaySetting::InlineBlock:
            return replaced ? Rendering::Replaced : Rendering::InlineBlock;
        default:
            return rendering;
    }
}

int lineBreaksAround(Rendering rendering) {
    switch (rendering) {
        case Rendering::Block:
        case Rendering::ReplacedBlock:
        case Rendering::OptionGroup:
            return 1;
        case Rendering::Paragraph:
            return 2;
        default:
            return 0;
    }
}

bool showsContent(Rendering rendering) {
    return rendering != Rendering::Replaced && rendering != Rendering::ReplacedBlock;
}

// The children a select or an option group shows: options, and in a select option groups too.
bool showsChild(Rendering rendering, const GumboNode& child) {
    if (rendering != Rendering::Select && rendering != Rendering::OptionGroup) return true;
    if (child.type != GUMBO_NODE_ELEMENT) return false;
    const GumboTag tag = child.v.element.tag;
    return tag == GUMBO_TAG_OPTION || (rendering == Rendering::Select && tag == GUMBO_TAG_OPTGROUP);
}

// The white space handling the element's own kind asks for, when no style sets one.
WhiteSpaceSetting defaultWhiteSpace(const GumboElement& element, WhiteSpaceSetting inherited) {
    switch (element.tag) {
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_XMP:
            return WhiteSpaceSetting::Preserve;
        default:
            return inherited;
    }
}

// A details element without the open attribute shows its first summary child only.
const GumboNode* closedDetailsSummary(const GumboElement& element, bool& closed) {
    closed = element.tag == GUMBO_TAG_DETAILS && !gumbo_get_attribute(&element.attributes, "open");
    if (!closed) return nullptr;
    for (unsigned i = 0; i < element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_SUMMARY) {
            return child;
        }
    }
    return nullptr;
}

struct OpenElement {
    const GumboElement* element;
    Rendering rendering;
    WhiteSpaceSetting whiteSpace = WhiteSpaceSetting::Collapse;
    bool visible = true;
    bool closedDetails = false;
    const GumboNode* summary = nullptr;  // of closed details
    unsigned nextChild = 0;
    bool hadCell = false;
};

std::string styleText(const GumboElement& style) {
    std::string css;
    for (unsigned i = 0; i < style.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(style.children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
            css += child->v.text.text;
        }
    }
    return css;
}

}  // namespace

std::vector<StyleRule> styleRulesOf(const GumboNode& root) {
    std::vector<StyleRule> rules;
    std::vector<const GumboNode*> pending{&root};
    while (!pending.empty()) {
        const GumboNode* const node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_STYLE) {
            appendStyleRules(styleText(element), rules);
            continue;
        }
        // Children in reverse, so the stylesheets come out in document order.
        for (unsigned i = element.children.length; i-- > 0;) {
            pending.push_back(static_cast<const GumboNode*>(element.children.data[i]));
        }
    }
    return rules;
}

void appendTreeText(const GumboNode& root, TextLayout& text) {
    VisibilityResolver visibility(styleRulesOf(root));
    std::vector<OpenElement> open;
    open.reserve(64);
    open.push_back({&root.v.element, Rendering::Inline});
    while (!open.empty()) {
        OpenElement& parent = open.back();
        const GumboVector& children = parent.element->children;
        if (parent.nextChild == children.length) {
            if (const int lineBreaks = lineBreaksAround(parent.rendering);
                lineBreaks && parent.visible) {
                text.requireLineBreaks(lineBreaks);
            }
            if (parent.rendering == Rendering::InlineBlock) text.endInlineBlock();
            open.pop_back();
            if (!open.empty()) visibility.leave();
            continue;
        }
        const auto& child = *static_cast<const GumboNode*>(children.data[parent.nextChild++]);
        if (parent.closedDetails && &child != parent.summary) continue;
        if (!showsChild(parent.rendering, child)) continue;
        switch (child.type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA: {
                if (!parent.visible) break;
                const std::string_view content = child.v.text.text;
                switch (parent.whiteSpace) {
                    case WhiteSpaceSetting::Preserve:
                        text.appendPreserved(content);
                        break;
                    case WhiteSpaceSetting::PreserveLineBreaks:
                        text.appendWithLineBreaks(content);
                        break;
                    default:
                        text.appendCollapsible(content);
                        break;
                }
                break;
            }
            case GUMBO_NODE_ELEMENT: {
                const GumboElement& element = child.v.element;
                Rendering rendering = defaultRenderingOf(element);
                if (rendering == Rendering::Hidden) break;
                const ElementVisibility shown = visibility.resolve(element, parent.visible);
                if (!shown.displayed) break;
                rendering = withDisplay(element, rendering, shown.display);
                if (rendering == Rendering::LineBreak) {
                    if (shown.visible) text.lineBreak();
                    break;
                }
                if (rendering == Rendering::Cell) {
                    if (parent.hadCell && shown.visible) text.cellSeparator();
                    parent.hadCell = true;
                }
                if (const int lineBreaks = lineBreaksAround(rendering);
                    lineBreaks && shown.visible) {
                    text.requireLineBreaks(lineBreaks);
                }
                // The box is there even when hidden, so the blanks beside it stay apart.
                if (rendering == Rendering::Replaced) text.atomicInline();
                if (!showsContent(rendering)) break;
                if (rendering == Rendering::InlineBlock) text.beginInlineBlock();
                OpenElement entered{&element, rendering,
                                    shown.whiteSpace != WhiteSpaceSetting::Unset
                                        ? shown.whiteSpace
                                        : defaultWhiteSpace(element, parent.whiteSpace),
                                    shown.visible};
                entered.summary = closedDetailsSummary(element, entered.closedDetails);
                open.push_back(entered);
                visibility.enter();
                break;
            }
            default:  // comments, template contents
                break;
        }
    }
}

}  // namespace zanbo
