#include "html/text_layout.h"

#include <algorithm>
#include <utility>

namespace zanbo {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool isCollapsible(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

TextLayout::TextLayout(std::size_t expectedSize) {
    out_.reserve(expectedSize);
}

void TextLayout::appendCollapsible(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (isCollapsible(*p)) {
            if (!atLineStart_) pendingBlank_ = true;
            ++p;
            continue;
        }
        const char* const run = p;
        while (p < end && !isCollapsible(*p)) ++p;
        appendContent({run, static_cast<std::size_t>(p - run)});
    }
}

void TextLayout::appendPreserved(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (*p == '\n') {
            lineBreak();
            ++p;
            continue;
        }
        if (*p == '\r') {
            // Only a character reference gets a CR this far; it renders as a blank.
            appendContent(" ");
            ++p;
            continue;
        }
        const char* const run = p;
        while (p < end && *p != '\n' && *p != '\r') ++p;
        appendContent({run, static_cast<std::size_t>(p - run)});
    }
}

void TextLayout::appendWithLineBreaks(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        appendCollapsible(text.substr(start, end - start));
        if (end == text.size()) break;
        lineBreak();
        start = end + 1;
    }
}

void TextLayout::atomicInline() {
    // Content of no width: what is pending before it is written, and it starts no line.
    appendContent({});
}

void TextLayout::beginInlineBlock() {
    appendContent({});
    atLineStart_ = true;
}

void TextLayout::endInlineBlock() {
    pendingBlank_ = false;
    atLineStart_ = false;
}

void TextLayout::lineBreak() {
    emitRequiredLineBreaks();
    out_ += kLineBreak;
    pendingBlank_ = false;
    atLineStart_ = true;
}

void TextLayout::requireLineBreaks(int count) {
    requiredLineBreaks_ = std::max(requiredLineBreaks_, count);
    pendingBlank_ = false;
    atLineStart_ = true;
}

void TextLayout::endCell() {
    mergeCellLineBreaks();
    lineBreaksInCell_ = requiredLineBreaks_;
    requiredLineBreaks_ = 0;
    cellEnded_ = true;
}

void TextLayout::cellSeparator() {
    pendingBlank_ = false;
    if (cellEnded_) {
        // The tab ends the cell: the line breaks asked for inside it come before the tab, those
        // after it stay required after the tab.
        const int afterCell = requiredLineBreaks_;
        requiredLineBreaks_ = lineBreaksInCell_;
        cellEnded_ = false;
        lineBreaksInCell_ = 0;
        emitRequiredLineBreaks();
        requiredLineBreaks_ = afterCell;
    } else {
        beginContent();
    }
    out_ += '\t';
    atLineStart_ = true;
}

void trimLineBreaks(std::string& text) {
    std::size_t end = text.size();
    while (end >= kLineBreak.size() && std::string_view(text).substr(end - 2, 2) == kLineBreak) {
        end -= kLineBreak.size();
    }
    text.resize(end);
    std::size_t start = 0;
    while (std::string_view(text).substr(start, 2) == kLineBreak) start += kLineBreak.size();
    text.erase(0, start);
}

std::string TextLayout::finish() && {
    trimLineBreaks(out_);
    return std::move(out_);
}

void TextLayout::beginContent() {
    mergeCellLineBreaks();
    if (requiredLineBreaks_ > 0) {
        emitRequiredLineBreaks();
    } else if (pendingBlank_) {
        out_ += ' ';
    }
    pendingBlank_ = false;
}

void TextLayout::emitRequiredLineBreaks() {
    mergeCellLineBreaks();
    // Line breaks that a block asks for before anything was written would only be cut again.
    if (!out_.empty()) {
        for (int i = 0; i < requiredLineBreaks_; ++i) out_ += kLineBreak;
    }
    requiredLineBreaks_ = 0;
}

// No tab followed the cell, so the line breaks inside and after it are one run again.
void TextLayout::mergeCellLineBreaks() {
    if (!cellEnded_) return;
    requiredLineBreaks_ = std::max(requiredLineBreaks_, lineBreaksInCell_);
    lineBreaksInCell_ = 0;
    cellEnded_ = false;
}

void TextLayout::appendContent(std::string_view run) {
    beginContent();
    out_ += run;
    atLineStart_ = false;
}

}  // namespace zanbo
