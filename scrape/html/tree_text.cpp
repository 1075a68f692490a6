#include "html/tree_text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "html/element_box.h"
#include "html/element_visibility.h"

namespace zanbo {
namespace {

// The children a select or an option group shows: options, and in a select option groups too.
bool showsChild(BoxContent content, const GumboNode& child) {
    if (content == BoxContent::All) return true;
    if (child.type != GUMBO_NODE_ELEMENT) return false;
    const GumboTag tag = child.v.element.tag;
    return tag == GUMBO_TAG_OPTION ||
           (content == BoxContent::OptionsAndGroups && tag == GUMBO_TAG_OPTGROUP);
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
    ElementBox box;
    WhiteSpaceSetting whiteSpace = WhiteSpaceSetting::Collapse;
    bool visible = true;
    bool closedDetails = false;
    const GumboNode* summary = nullptr;  // of closed details
    unsigned nextChild = 0;
    // Where on the open stack the table is whose rows this element's rows are among: itself,
    // unless it is a row group or has no box.
    std::size_t rowTable = 0;
    // A visible row of this table went before: the next row starts on a new line.
    bool rowLineBreakDue = false;
    // A visible cell of this row went before: the next cell starts after a tab.
    bool cellTabDue = false;
    // Its children are laid out as blocks: a flex or grid container, or an element without a
    // box of its own inside one.
    bool childrenAreBlocks = false;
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

// The walk keeps its own stack of open elements, so nesting depth costs heap, not call stack.
class TreeWalk {
public:
    TreeWalk(const GumboNode& root, TextLayout& text)
        : visibility_(styleRulesOf(root)), text_(text) {
        open_.reserve(64);
        open_.push_back({&root.v.element, ElementBox{}});
    }

    void run() {
        while (!open_.empty()) {
            OpenElement& parent = open_.back();
            const GumboVector& children = parent.element->children;
            if (parent.nextChild == children.length) {
                leave(parent);
                continue;
            }
            const auto& child = *static_cast<const GumboNode*>(children.data[parent.nextChild++]);
            if (parent.closedDetails && &child != parent.summary) continue;
            if (!showsChild(parent.box.content, child)) continue;
            switch (child.type) {
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA:
                    if (parent.visible) appendText(child.v.text.text, parent.whiteSpace);
                    break;
                case GUMBO_NODE_ELEMENT:
                    enter(child.v.element, parent);
                    break;
                default:  // comments, template contents
                    break;
            }
        }
    }

private:
    void appendText(std::string_view content, WhiteSpaceSetting whiteSpace) {
        switch (whiteSpace) {
            case WhiteSpaceSetting::Preserve:
                text_.appendPreserved(content);
                break;
            case WhiteSpaceSetting::PreserveLineBreaks:
                text_.appendWithLineBreaks(content);
                break;
            default:
                text_.appendCollapsible(content);
                break;
        }
    }

    // Lays out what comes before the element's content, and opens it when its content shows.
    void enter(const GumboElement& element, OpenElement& parent) {
        const DefaultPresence presence = defaultPresenceOf(element);
        if (presence == DefaultPresence::Never) return;
        const ElementVisibility shown = visibility_.resolve(element, parent.visible);
        if (!shown.displayed) return;
        if (presence == DefaultPresence::WhenDisplayed && shown.display == DisplaySetting::Unset) {
            return;
        }
        ElementBox box = withDisplay(defaultBoxOf(element), shown.display);
        if (shown.outOfFlow || parent.childrenAreBlocks) box = blockified(box);
        switch (box.kind) {
            case BoxKind::LineBreak:
                if (shown.visible) text_.lineBreak();
                return;
            case BoxKind::Cell:
                if (parent.cellTabDue) text_.cellSeparator();
                parent.cellTabDue = shown.visible;
                break;
            case BoxKind::Row: {
                OpenElement& table = open_[parent.rowTable];
                if (table.rowLineBreakDue) text_.lineBreak();
                table.rowLineBreakDue = shown.visible;
                break;
            }
            default:
                break;
        }
        if (const int lineBreaks = lineBreaksAround(box); lineBreaks && shown.visible) {
            text_.requireLineBreaks(lineBreaks);
        }
        if (box.content == BoxContent::None) {
            // The box is there even when hidden, so the blanks beside it stay apart.
            if (box.kind == BoxKind::InlineBlock) text_.atomicInline();
            return;
        }
        if (box.kind == BoxKind::InlineBlock) text_.beginInlineBlock();
        OpenElement entered{&element, box,
                            shown.whiteSpace != WhiteSpaceSetting::Unset
                                ? shown.whiteSpace
                                : defaultWhiteSpace(element, parent.whiteSpace),
                            shown.visible};
        entered.summary = closedDetailsSummary(element, entered.closedDetails);
        const bool passesRowsOn = box.kind == BoxKind::RowGroup || box.kind == BoxKind::NoBox;
        entered.rowTable = passesRowsOn ? parent.rowTable : open_.size();
        entered.childrenAreBlocks =
            box.childrenAreBlocks || (box.kind == BoxKind::NoBox && parent.childrenAreBlocks);
        open_.push_back(entered);
        visibility_.enter();
    }

    void leave(const OpenElement& element) {
        if (element.box.kind == BoxKind::InlineBlock) text_.endInlineBlock();
        if (element.box.kind == BoxKind::Cell && element.visible) text_.endCell();
        if (const int lineBreaks = lineBreaksAround(element.box); lineBreaks && element.visible) {
            text_.requireLineBreaks(lineBreaks);
        }
        open_.pop_back();
        if (!open_.empty()) visibility_.leave();
    }

    VisibilityResolver visibility_;
    TextLayout& text_;
    std::vector<OpenElement> open_;
};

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
    TreeWalk(root, text).run();
}

}  // namespace zanbo
