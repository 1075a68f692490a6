/*
 * Walks a Gumbo element tree depth first and feeds its text to an InnerTextBuilder, choosing how
 * each element renders from a table built at compile time. Text nodes are appended as preserved or
 * collapsible depending on whether a preformatted or textarea ancestor is open. Block and
 * paragraph elements ask for line breaks on entry and on exit, br breaks the line, and table cells
 * are separated. Hidden elements are skipped together with their whole subtree; the builder
 * decides how requested breaks and white space combine.
 */
#include "rendered_text.h"

#include <array>
#include <string_view>
#include <vector>

namespace zanbo {
namespace {

// Inline must stay the first enumerator, since the table's value-initialized entries, and so every
// tag not listed, render as Inline.
enum class Rendering : unsigned char {
    Inline,
    Block,         // on lines of its own
    Paragraph,     // a blank line before and after
    Preformatted,  // a block that keeps its white space
    TextArea,      // inline, keeps its white space
    LineBreak,
    Cell,
    Hidden,
};

constexpr std::array<Rendering, GUMBO_TAG_LAST + 1> kRenderingByTag = [] {
    std::array<Rendering, GUMBO_TAG_LAST + 1> rendering{};
    for (GumboTag tag :
         {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
          GUMBO_TAG_BODY,    GUMBO_TAG_CAPTION,  GUMBO_TAG_CENTER,     GUMBO_TAG_DD,
          GUMBO_TAG_DETAILS, GUMBO_TAG_DIR,      GUMBO_TAG_DIV,        GUMBO_TAG_DL,
          GUMBO_TAG_DT,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
          GUMBO_TAG_FOOTER,  GUMBO_TAG_FORM,     GUMBO_TAG_HEADER,     GUMBO_TAG_HGROUP,
          GUMBO_TAG_HR,      GUMBO_TAG_LEGEND,   GUMBO_TAG_LI,         GUMBO_TAG_MAIN,
          GUMBO_TAG_MENU,    GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_SECTION,
          GUMBO_TAG_SUMMARY, GUMBO_TAG_TABLE,    GUMBO_TAG_TR,         GUMBO_TAG_UL}) {
        rendering[tag] = Rendering::Block;
    }
    for (GumboTag tag : {GUMBO_TAG_P, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4,
                         GUMBO_TAG_H5, GUMBO_TAG_H6}) {
        rendering[tag] = Rendering::Paragraph;
    }
    for (GumboTag tag : {GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_XMP}) {
        rendering[tag] = Rendering::Preformatted;
    }
    for (GumboTag tag : {GUMBO_TAG_HEAD, GUMBO_TAG_TITLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE,
                         GUMBO_TAG_TEMPLATE, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_IFRAME,
                         GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_DATALIST, GUMBO_TAG_RP}) {
        rendering[tag] = Rendering::Hidden;
    }
    rendering[GUMBO_TAG_TEXTAREA] = Rendering::TextArea;
    rendering[GUMBO_TAG_BR] = Rendering::LineBreak;
    rendering[GUMBO_TAG_TD] = Rendering::Cell;
    rendering[GUMBO_TAG_TH] = Rendering::Cell;
    return rendering;
}();

// Tags at or past the table's end have no entry there and render inline.
Rendering renderingOf(const GumboElement& element) {
    const auto tag = static_cast<std::size_t>(element.tag);
    return tag < kRenderingByTag.size() ? kRenderingByTag[tag] : Rendering::Inline;
}

// The number of line breaks asked of the builder before and after an element; 2 gives a blank
// line, as between two paragraphs.
int lineBreaksAround(Rendering rendering) {
    switch (rendering) {
        case Rendering::Block:
        case Rendering::Preformatted:
            return 1;
        case Rendering::Paragraph:
            return 2;
        default:
            return 0;
    }
}

bool keepsWhiteSpace(Rendering rendering) {
    return rendering == Rendering::Preformatted || rendering == Rendering::TextArea;
}

// nextChild is the index of the next child to visit. hadCell records whether a cell child was
// already seen, so the separator goes only between cells: a row with cells a and b gives a,
// separator, b.
struct OpenElement {
    const GumboElement* element;
    Rendering rendering;
    unsigned nextChild = 0;
    bool hadCell = false;
};

}  // namespace

void appendRenderedText(const GumboNode& root, InnerTextBuilder& text) {
    std::vector<OpenElement> open;
    open.reserve(64);
    // The root gets Inline so that no breaks are requested around the whole text; root must be an
    // element node, since only v.element is read.
    open.push_back({&root.v.element, Rendering::Inline});
    // Counts open elements that keep white space, so that with nested pre or textarea blocks the
    // text stays preserved until the outermost one closes.
    int whiteSpaceKeepers = 0;
    while (!open.empty()) {
        // parent is fetched anew on each pass because push_back below may reallocate the stack and
        // leave an older reference dangling.
        OpenElement& parent = open.back();
        const GumboVector& children = parent.element->children;
        // All children have been visited, so the closing breaks are requested before the element
        // is popped.
        if (parent.nextChild == children.length) {
            if (const int lineBreaks = lineBreaksAround(parent.rendering)) {
                text.requireLineBreaks(lineBreaks);
            }
            if (keepsWhiteSpace(parent.rendering)) --whiteSpaceKeepers;
            open.pop_back();
            continue;
        }
        const auto& child = *static_cast<const GumboNode*>(children.data[parent.nextChild++]);
        switch (child.type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA: {
                const std::string_view content = child.v.text.text;
                if (whiteSpaceKeepers > 0) {
                    text.appendPreserved(content);
                } else {
                    text.appendCollapsible(content);
                }
                break;
            }
            case GUMBO_NODE_ELEMENT: {
                const Rendering rendering = renderingOf(child.v.element);
                // Hidden elements are never pushed, so none of their descendants are visited.
                if (rendering == Rendering::Hidden) break;
                if (rendering == Rendering::LineBreak) {
                    text.lineBreak();
                    break;
                }
                if (rendering == Rendering::Cell) {
                    if (parent.hadCell) text.cellSeparator();
                    parent.hadCell = true;
                }
                if (const int lineBreaks = lineBreaksAround(rendering)) {
                    text.requireLineBreaks(lineBreaks);
                }
                if (keepsWhiteSpace(rendering)) ++whiteSpaceKeepers;
                open.push_back({&child.v.element, rendering});
                break;
            }
            default:  // comments, template contents
                break;
        }
    }
}

}  // namespace zanbo
