/*
 * Cuts HTML source into tokens one next call at a time, keeping its position in at_ and choosing
 * from the characters there whether text, a tag, a comment or a bogus comment begins. readTag
 * reads a tag's lower-cased name and attribute views; commentEnd finds where a comment stops.
 * After readRawText, the next call returns the element's content as one Text token, bounded by
 * rawTextEnd or scriptEnd, and the call after it reads the closing tag. readCharacterData must be
 * set before a call for CDATA to be read as text.
 */
#include "html/markup_tokens.h"

#include <algorithm>

#include "text/ascii.h"

namespace zanbo {
namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool MarkupTokenizer::next(MarkupToken& token) {
    if (at_ >= html_.size()) return false;
    // Every field is reset because callers reuse one token and readTag appends attributes to it.
    token.name.clear();
    token.nameSource = {};
    token.selfClosing = false;
    token.attributes.clear();
    const std::size_t start = at_;
    if (rawText_) {
        rawText_ = false;
        at_ = rawTextName_.empty() ? html_.size() : rawTextEnd(start);
        // Raw text lasts one call; empty content, with the end tag right at `start`, falls through
        // so that this same call reads that tag.
        if (at_ > start) {
            token.kind = MarkupToken::Kind::Text;
            token.source = html_.substr(start, at_ - start);
            return true;
        }
        if (at_ >= html_.size()) return false;
    }
    const std::string_view rest = html_.substr(start);
    if (rest[0] != '<' || rest.size() == 1) {
        const std::size_t tagOpen = html_.find('<', start + 1);
        at_ = tagOpen == std::string_view::npos ? html_.size() : tagOpen;
        token.kind = MarkupToken::Kind::Text;
        token.source = html_.substr(start, at_ - start);
        return true;
    }
    // E.g. "<3" gives the text "<" and then text from "3"; "</>" is skipped; "<!x>", "<?x>" and
    // "</ x>" are bogus comments up to the next ">".
    const char second = rest[1];
    if (isAsciiLetter(second)) {
        readTag(token, start, false);
    } else if (second == '/' && rest.size() > 2 && isAsciiLetter(rest[2])) {
        readTag(token, start, true);
    } else if (second == '/' && rest.size() > 2 && rest[2] == '>') {
        at_ = start + 3;
        token.kind = MarkupToken::Kind::Ignored;
    } else if (foreignContent_ && rest.starts_with("<![CDATA[")) {
        // The token's source keeps the "<![CDATA[" and "]]>" delimiters; an unclosed section runs
        // to the end of the source.
        const std::size_t close = html_.find("]]>", start + 9);
        at_ = close == std::string_view::npos ? html_.size() : close + 3;
        token.kind = MarkupToken::Kind::Text;
    } else if (rest.starts_with("<!--")) {
        at_ = commentEnd(start + 4);
        token.kind = MarkupToken::Kind::Ignored;
    } else if (second == '!' || second == '?' || (second == '/' && rest.size() > 2)) {
        const std::size_t close = html_.find('>', start + 2);
        at_ = close == std::string_view::npos ? html_.size() : close + 1;
        token.kind = MarkupToken::Kind::Ignored;
    } else {
        at_ = start + 1;
        token.kind = MarkupToken::Kind::Text;
    }
    token.source = html_.substr(start, at_ - start);
    return true;
}

void MarkupTokenizer::readRawText(std::string_view name, bool toTheEnd) {
    rawText_ = true;
    // An empty name means text to the end of the source; the lower-cased name suits the
    // case-insensitive match in rawTextEnd.
    rawTextName_ = toTheEnd ? std::string() : lowered(name);
}

void MarkupTokenizer::readTag(MarkupToken& token, std::size_t start, bool endTag) {
    const std::size_t size = html_.size();
    std::size_t i = start + (endTag ? 2 : 1);
    const std::size_t nameStart = i;
    while (i < size && !isAsciiSpace(html_[i]) && html_[i] != '/' && html_[i] != '>') ++i;
    token.nameSource = html_.substr(nameStart, i - nameStart);
    token.name = lowered(token.nameSource);
    token.kind = endTag ? MarkupToken::Kind::EndTag : MarkupToken::Kind::StartTag;
    const auto finish = [&](std::size_t end) {
        at_ = end;
        token.source = html_.substr(start, end - start);
    };
    while (true) {
        while (i < size && isAsciiSpace(html_[i])) ++i;
        if (i >= size) break;
        if (html_[i] == '>') return finish(i + 1);
        // A "/" not right before ">" is passed over, so "<br / >" is not self-closing.
        if (html_[i] == '/') {
            if (i + 1 < size && html_[i + 1] == '>') {
                token.selfClosing = true;
                return finish(i + 2);
            }
            ++i;
            continue;
        }
        // An attribute's source runs from its name through its value and quotes; repeated names
        // are all kept.
        const std::size_t attributeStart = i;
        ++i;  // the first character belongs to the name, even "="
        while (i < size && !isAsciiSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' &&
               html_[i] != '=') {
            ++i;
        }
        const std::string name = lowered(html_.substr(attributeStart, i - attributeStart));
        std::size_t valueEnd = i;
        while (i < size && isAsciiSpace(html_[i])) ++i;
        if (i < size && html_[i] == '=') {
            ++i;
            while (i < size && isAsciiSpace(html_[i])) ++i;
            if (i >= size) break;
            // An unclosed quote makes the tag unfinished; an unquoted value stops at a blank or
            // ">" but not at "/", so "<a href=x/>" has the value "x/" and is not self-closing.
            if (html_[i] == '"' || html_[i] == '\'') {
                const std::size_t close = html_.find(html_[i], i + 1);
                if (close == std::string_view::npos) break;
                i = close + 1;
            } else {
                while (i < size && !isAsciiSpace(html_[i]) && html_[i] != '>') ++i;
            }
            valueEnd = i;
        }
        token.attributes.push_back({name, html_.substr(attributeStart, valueEnd - attributeStart)});
    }
    // A tag cut off by the end of the source is dropped by the tokenizer.
    token.kind = MarkupToken::Kind::UnfinishedTag;
    // An unfinished tag reports no attributes and takes the rest of the source.
    token.attributes.clear();
    finish(size);
}

std::size_t MarkupTokenizer::commentEnd(std::size_t from) const {
    // "<!-->" and "<!--->" close at once; otherwise the earlier of "-->" and "--!>" ends the
    // comment, or else the end of the source.
    const std::string_view body = html_.substr(from);
    if (body.starts_with(">")) return from + 1;
    if (body.starts_with("->")) return from + 2;
    std::size_t end = html_.size();
    if (const std::size_t close = body.find("-->"); close != std::string_view::npos) {
        end = from + close + 3;
    }
    if (const std::size_t close = body.find("--!>"); close != std::string_view::npos) {
        end = std::min(end, from + close + 4);
    }
    return end;
}

// Whether `name` (lower case) follows at `at`, case-insensitively, and then a blank, "/" or ">".
bool MarkupTokenizer::tagNameAt(std::size_t at, std::string_view name) const {
    if (at + name.size() >= html_.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        if (lowerAscii(html_[at + k]) != name[k]) return false;
    }
    const char after = html_[at + name.size()];
    return isAsciiSpace(after) || after == '/' || after == '>';
}

// A script's "<!--" hides a "</script>" that follows a "<script>" inside it, until "-->".
std::size_t MarkupTokenizer::scriptEnd(std::size_t from) const {
    // E.g. in "<!--<script>a</script>b</script>", the first "</script" only goes back to Escaped
    // and the second ends the script; any "-->" returns to Data.
    enum class State { Data, Escaped, DoubleEscaped } state = State::Data;
    for (std::size_t i = from; i < html_.size(); ++i) {
        const std::string_view rest = html_.substr(i);
        if (rest[0] == '-' && rest.starts_with("-->")) {
            state = State::Data;
            i += 2;
        } else if (rest[0] != '<') {
            continue;
        } else if (state == State::Data && rest.starts_with("<!--")) {
            state = State::Escaped;
            i += 3;
        } else if (rest.starts_with("</") && tagNameAt(i + 2, "script")) {
            if (state != State::DoubleEscaped) return i;
            state = State::Escaped;
        } else if (state == State::Escaped && tagNameAt(i + 1, "script")) {
            state = State::DoubleEscaped;
        }
    }
    return html_.size();
}

// Returns the index of the "<" of the end tag, which next then reads as an EndTag; the name must
// be followed by a blank, "/" or ">", so "</titles" does not end a title.
std::size_t MarkupTokenizer::rawTextEnd(std::size_t from) const {
    if (rawTextName_ == "script") return scriptEnd(from);
    const std::size_t nameSize = rawTextName_.size();
    for (std::size_t i = html_.find("</", from); i != std::string_view::npos;
         i = html_.find("</", i + 2)) {
        const std::size_t after = i + 2 + nameSize;
        // A name with no character after it cannot close, and any later "</" lies further on, so
        // the search stops.
        if (after >= html_.size()) break;
        bool same = true;
        for (std::size_t k = 0; k < nameSize && same; ++k) {
            same = lowerAscii(html_[i + 2 + k]) == rawTextName_[k];
        }
        if (same && (isAsciiSpace(html_[after]) || html_[after] == '/' || html_[after] == '>')) {
            return i;
        }
    }
    return html_.size();
}

}  // namespace zanbo
