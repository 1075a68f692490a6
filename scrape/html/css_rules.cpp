/*
 * Turns a stylesheet into StyleRule entries for the selector matcher. Comments are first replaced
 * by spaces. appendStyleRules then walks the text one statement at a time: at-rules are passed
 * over with their blocks, each other block goes to parseDeclarations, and its prelude is cut at
 * commas into selectors that SelectorReader reads one by one. A selector using anything beyond
 * tags, classes, ids, "*" and the two combinators is dropped on its own, and a running count of
 * compounds over the whole vector caps what is added.
 */
#include "html/css_rules.h"

#include <utility>

#include "text/ascii.h"

namespace zanbo {
namespace {

// Any byte at or above 0x80 counts, so UTF-8 names pass through whole.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::string withoutComments(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    std::size_t i = 0;
    while (i < css.size()) {
        const std::size_t open = css.find("/*", i);
        if (open == std::string_view::npos) {
            out += css.substr(i);
            break;
        }
        out += css.substr(i, open - i);
        out += ' ';
        const std::size_t close = css.find("*/", open + 2);
        i = close == std::string_view::npos ? css.size() : close + 2;
    }
    return out;
}

// Past the "}" that closes the block opened at `open`, skipping quoted strings.
std::size_t blockEnd(std::string_view css, std::size_t open) {
    // `open` must be at a "{". Braces inside quotes do not count, and a backslash in a quote skips
    // the next byte. For "{a{b}c}" with open 0, depth goes 1, 2, 1, 0 at index 6, giving 7; an
    // unclosed block runs to the end of the text.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = open; i < css.size(); ++i) {
        const char c = css[i];
        if (quote != 0) {
            if (c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return css.size();
}

class SelectorReader {
public:
    explicit SelectorReader(std::string_view text) : text_(trimmed(text)) {}

    bool read(Selector& selector) {
        if (text_.empty()) return false;
        int ids = 0, classes = 0, tags = 0;
        while (true) {
            CompoundSelector compound;
            if (!readCompound(compound)) return false;
            ids += static_cast<int>(compound.ids.size());
            classes += static_cast<int>(compound.classes.size());
            tags += compound.tag != GUMBO_TAG_LAST ? 1 : 0;
            selector.compounds.push_back(std::move(compound));
            // Too many compounds rejects the whole selector, not only its tail.
            if (selector.compounds.size() > kMaxCompoundsPerSelector) return false;
            const std::size_t before = at_;
            skipSpace();
            if (at_ == text_.size()) break;
            if (text_[at_] == '>') {
                ++at_;
                skipSpace();
                selector.childOf.push_back(true);
            } else if (at_ > before) {
                selector.childOf.push_back(false);
            } else {
                return false;  // pseudo-classes, attributes, sibling combinators and the like
            }
        }
        // For "div#a.b > p": one id, one class and two tags give 10102.
        selector.specificity = ids * 10000 + classes * 100 + tags;
        return true;
    }

private:
    void skipSpace() {
        while (at_ < text_.size() && isAsciiSpace(text_[at_])) ++at_;
    }

    std::string_view name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && isNameCharacter(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    bool readCompound(CompoundSelector& compound) {
        bool any = false;
        // "*" leaves the tag as GUMBO_TAG_LAST, which matches any element and adds no specificity;
        // a name right after "*" is left over and fails the selector.
        if (at_ < text_.size() && text_[at_] == '*') {
            ++at_;
            any = true;
        } else if (const std::string_view tag = name(); !tag.empty()) {
            compound.tagName = lowered(tag);
            // Names gumbo does not know come back as GUMBO_TAG_UNKNOWN and are compared by
            // tagName. Classes and ids below keep their case.
            compound.tag = gumbo_tag_enum(compound.tagName.c_str());
            any = true;
        }
        while (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == '#')) {
            const char kind = text_[at_++];
            const std::string_view value = name();
            if (value.empty()) return false;
            (kind == '.' ? compound.classes : compound.ids).emplace_back(value);
            any = true;
        }
        return any;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::size_t compoundCount(const std::vector<StyleRule>& rules) {
    std::size_t count = 0;
    for (const auto& rule : rules) count += rule.selector.compounds.size();
    return count;
}

}  // namespace

void appendStyleRules(std::string_view source, std::vector<StyleRule>& rules) {
    const std::string css = withoutComments(source);
    // Counting what `rules` already holds makes the cap hold across several sheets appended into
    // one vector.
    std::size_t compounds = compoundCount(rules);
    std::size_t i = 0;
    while (i < css.size()) {
        while (i < css.size() && (isAsciiSpace(css[i]) || css[i] == '}')) ++i;
        if (css.compare(i, 4, "<!--") == 0 || css.compare(i, 3, "-->") == 0) {
            i += css[i] == '<' ? 4 : 3;
            continue;
        }
        if (i >= css.size()) break;
        // An at-rule ends at a ";" or opens a block, whichever comes first, as with "@import x;".
        // Any other statement runs to its "{", and without one the rest of the sheet is dropped.
        const std::size_t open = css.find_first_of(css[i] == '@' ? ";{" : "{", i);
        if (open == std::string::npos) break;
        if (css[open] == ';') {
            i = open + 1;
            continue;
        }
        const std::size_t end = blockEnd(css, open);
        const bool atRule = css[i] == '@';
        const std::string_view prelude = std::string_view(css).substr(i, open - i);
        const bool closed = css[end - 1] == '}' && end - 1 > open;
        const std::string_view block =
            std::string_view(css).substr(open + 1, end - open - 1 - (closed ? 1 : 0));
        i = end;
        // At-rule blocks are skipped whole, even when they hold ordinary rules.
        if (atRule) continue;
        const StyleDeclarations declarations = parseDeclarations(block);
        if (declarations.empty()) continue;
        std::size_t from = 0;
        // Using <= also reads the piece after the final comma; an empty piece trims to nothing and
        // fails to read. Each valid selector gets its own copy of the declarations.
        while (from <= prelude.size()) {
            std::size_t comma = prelude.find(',', from);
            if (comma == std::string_view::npos) comma = prelude.size();
            Selector selector;
            if (SelectorReader(prelude.substr(from, comma - from)).read(selector)) {
                compounds += selector.compounds.size();
                // Crossing the cap ends the whole sheet without adding the selector that crossed
                // it: with 126 compounds held, a three-compound selector gives 129 and stops
                // reading.
                if (compounds > kMaxCompoundSelectors) return;
                rules.push_back({std::move(selector), declarations});
            }
            from = comma + 1;
        }
    }
}

}  // namespace zanbo
