#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanbo {

// Lays out the rendered text of a body the way innerText reads it, in UTF-8: runs of
// collapsible white space become one blank inside a line and vanish at its ends, line breaks
// that blocks ask for merge into the largest request, and every line break is "\r\n".
// Appending in pieces gives the same text as appending their concatenation.
class TextLayout {
public:
    explicit TextLayout(std::size_t expectedSize);

    // Text where blanks, tabs, CR and LF are collapsible white space.
    void appendCollapsible(std::string_view text);
    // Text whose white space stays as it is (pre, pre-wrap); LF ends a line.
    void appendPreserved(std::string_view text);
    // Text whose blanks collapse but whose line breaks stay (pre-line).
    void appendWithLineBreaks(std::string_view text);
    // A br element.
    void lineBreak();
    // The edge of a block: what follows starts at least `count` line breaks further down.
    void requireLineBreaks(int count);
    // The end of a visible table cell, before the line breaks its own box asks for after it
    // (a p shown as a cell): a tab for the next cell of the row goes here.
    void endCell();
    // Between two cells of a table row.
    void cellSeparator();
    // A box that sits in the line as one whole, such as an image or a form control: a blank
    // before it stays, and so does one after it.
    void atomicInline();
    // The same for an inline-block whose content follows: blanks at its start and end go, as at
    // the ends of a line.
    void beginInlineBlock();
    void endInlineBlock();

    // The text without line breaks at its start or end.
    std::string finish() &&;

private:
    void beginContent();
    void emitRequiredLineBreaks();
    void appendContent(std::string_view run);
    void mergeCellLineBreaks();

    std::string out_;
    int requiredLineBreaks_ = 0;
    // Since endCell: the line breaks asked for inside the cell, apart from those after it.
    bool cellEnded_ = false;
    int lineBreaksInCell_ = 0;
    bool pendingBlank_ = false;
    bool atLineStart_ = true;
};

// Removes the "\r\n" pairs at the start and the end of text.
void trimLineBreaks(std::string& text);

}  // namespace zanbo
