/*
 * Decides whether HTML needs bounding before the parser sees it, by replaying a simplified form of
 * the parser's tree construction over the tokens of MarkupTokenizer. An open-element stack,
 * per-name open counts and a list of formatting elements with markers track what the parser would
 * have open; each start tag first closes the elements it implies, then is kept, rewritten or
 * dropped. A dropped start tag takes a later end tag of its name with it. The copy is built lazily
 * by cut only once a tag must change, so run returns nothing for markup left intact.
 */
#include "html/parser_limits.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "html/markup_tokens.h"

namespace zanbo {
namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool isVoid(std::string_view name) {
    return isOneOf(
        name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta",
               "param", "source", "track", "wbr", "basefont", "bgsound", "frame", "image"});
}

bool isFormatting(std::string_view name) {
    return isOneOf(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                          "strike", "strong", "tt", "u"});
}

// Elements that put a marker in the list of formatting elements to reopen.
bool isMarker(std::string_view name) {
    return isOneOf(name, {"applet", "object", "marquee", "template", "td", "th", "caption"});
}

bool isScopeBoundary(std::string_view name) {
    return isMarker(name) || name == "table" || name == "html";
}

bool isSpecial(std::string_view name) {
    return isHeading(name) || isVoid(name) ||
           isOneOf(name,
                   {"address", "applet",   "article",  "aside",     "blockquote", "body",
                    "button",  "caption",  "center",   "colgroup",  "dd",         "details",
                    "dir",     "div",      "dl",       "dt",        "fieldset",   "figcaption",
                    "figure",  "footer",   "form",     "frameset",  "head",       "header",
                    "hgroup",  "html",     "iframe",   "li",        "listing",    "main",
                    "marquee", "menu",     "nav",      "noembed",   "noframes",   "noscript",
                    "object",  "ol",       "p",        "plaintext", "pre",        "script",
                    "section", "select",   "style",    "summary",   "table",      "tbody",
                    "td",      "template", "textarea", "tfoot",     "th",         "thead",
                    "title",   "tr",       "ul",       "xmp"});
}

bool closesParagraph(std::string_view name) {
    return isHeading(name) ||
           isOneOf(name, {"address", "article", "aside",  "blockquote", "center",   "details",
                          "dialog",  "dir",     "div",    "dl",         "fieldset", "figcaption",
                          "figure",  "footer",  "header", "hgroup",     "main",     "menu",
                          "nav",     "ol",      "p",      "section",    "summary",  "ul",
                          "pre",     "listing", "form",   "plaintext",  "table",    "hr",
                          "xmp"});
}

// Foreign elements whose content is HTML again.
bool isIntegrationPoint(std::string_view name) {
    return isOneOf(name, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext"});
}

// Properties of an HTML element reckoned once when it is pushed, so scope searches test bits
// instead of name lists; foreign elements carry no flags and so never stop a search.
constexpr unsigned kSpecial = 1, kScopeBoundary = 2, kMarker = 4, kHeading = 8;

unsigned htmlElementFlags(std::string_view name) {
    return (isSpecial(name) ? kSpecial : 0u) | (isScopeBoundary(name) ? kScopeBoundary : 0u) |
           (isMarker(name) ? kMarker : 0u) | (isHeading(name) ? kHeading : 0u);
}

// An entry of the open-element stack; inForeignContent reads foreignContent from the top entry, so
// the children of an integration point such as foreignobject count as HTML again.
struct OpenElement {
    std::string name;
    bool foreign = false;
    bool foreignContent = false;  // its children are foreign elements
    unsigned flags = 0;           // of an HTML element
};

class MarkupBounds {
public:
    explicit MarkupBounds(std::string_view html) : html_(html), tokens_(html) {}

    std::optional<std::string> run() {
        MarkupToken token;
        while (true) {
            // Set before each token, so that "<![CDATA[" is text only while the current element
            // holds foreign content.
            tokens_.readCharacterData(inForeignContent());
            if (!tokens_.next(token)) break;
            if (token.kind == MarkupToken::Kind::StartTag) {
                startTag(token);
            } else if (token.kind == MarkupToken::Kind::EndTag) {
                endTag(token);
            }
        }
        // Nothing was cut or rewritten, so the caller keeps using the source itself.
        if (!bounded_) return std::nullopt;
        bounded_->append(html_.substr(copiedUpTo_));
        return std::move(bounded_);
    }

private:
    bool inForeignContent() const { return !open_.empty() && open_.back().foreignContent; }

    void startTag(const MarkupToken& token) {
        const std::string& name = token.name;
        // A fragment's parser lets no HTML tag end foreign content, so all nest in svg or math.
        if (inForeignContent()) {
            // A self-closing foreign tag opens nothing, so it is kept even at the depth limit.
            if (token.selfClosing) return keep(token);
            if (open_.size() >= kMaxOpenElements) return drop(token);
            keep(token);
            push({name, true, !isIntegrationPoint(name)});
            return;
        }
        if (name == "svg" || name == "math") {
            if (token.selfClosing) return keep(token);
            if (open_.size() >= kMaxOpenElements) return drop(token);
            keep(token);
            push({name, true, true});
            return;
        }
        // Implied closing runs before the limit checks, so even a dropped tag closes the paragraph
        // or list item the parser would close, and the depth checked is the one after those
        // closes.
        closeImpliedElements(name);
        // Void elements are never pushed, so they take no depth and are never dropped.
        if (isVoid(name)) return keep(token);
        if (isFormatting(name)) {
            // Formatting elements are limited per table cell or other marker, counted by
            // formattingSinceMarker, as well as by depth; only those kept enter formatting_.
            if (formattingSinceMarker() >= kMaxOpenFormattingElements ||
                open_.size() >= kMaxOpenElements) {
                return drop(token);
            }
            formatting_.push_back(name);
        } else if (!startsRawText(name) && open_.size() >= kMaxOpenElements) {
            // Raw text cannot nest, so such an element is let in past the limit.
            return drop(token);
        }
        // A marker element adds an empty entry, so formatting elements inside it are counted
        // afresh and are cleared with it by popTop.
        if (isMarker(name)) formatting_.emplace_back();
        keep(token);
        push({name, false, false, htmlElementFlags(name)});
        // The tokenizer is told only after the tag is kept, so its next token is the element's
        // whole content.
        if (name == "plaintext") {
            tokens_.readRawText(name, true);
        } else if (startsRawText(name)) {
            tokens_.readRawText(name);
        }
    }

    static bool startsRawText(std::string_view name) {
        return isOneOf(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "title",
                              "textarea", "plaintext"});
    }

    void endTag(const MarkupToken& token) {
        const std::string& name = token.name;
        // As many end tags of a name are cut as start tags of it were dropped, taking the next
        // ones of that name to come, whatever they would have closed.
        if (const auto dropped = droppedEndTags_.find(name);
            dropped != droppedEndTags_.end() && dropped->second > 0) {
            --dropped->second;
            cut(token.source);
            return;
        }
        // A formatting end tag removes its entry even when the element is no longer open.
        if (isFormatting(name)) forgetFormatting(name);
        if (!isOpen(name)) return;
        // Table end tags close the cells inside their table; others stop at a scope boundary,
        // and those of ordinary elements at any special element too.
        const bool tableEndTag = isOneOf(name, {"table", "tbody", "thead", "tfoot", "tr"});
        // E.g. with div, span, p open, "</span>" stops at the special p and closes nothing, while
        // "</div>" passes p and span, neither a scope boundary, and closes all three.
        const unsigned stops = tableEndTag       ? 0u
                               : isSpecial(name) ? kScopeBoundary
                                                 : kScopeBoundary | kSpecial;
        for (std::size_t i = open_.size(); i-- > 0;) {
            const OpenElement& open = open_[i];
            if (open.name == name) return popTo(i);
            if (open.flags & stops) return;
            if (tableEndTag && isOneOf(open.name, {"table", "html", "template"})) return;
        }
    }

    void closeImpliedElements(std::string_view name) {
        // A block start tag closes an open p unless a button or scope boundary lies between them;
        // a heading directly inside a heading closes it.
        if (closesParagraph(name)) closeInScope("p", "button");
        if (isHeading(name) && !open_.empty() && (open_.back().flags & kHeading)) popTop();
        if (name == "li") closeListItem({"li"});
        if (name == "dd" || name == "dt") closeListItem({"dd", "dt"});
        // A new cell or row closes an open td, or else th, within the current row; a row then also
        // closes the open tr, stopped only by a scope boundary.
        if (name == "td" || name == "th" || name == "tr") {
            if (!closeInScope("td", "tr")) closeInScope("th", "tr");
        }
        if (name == "tr") closeInScope("tr", {});
        if ((name == "option" || name == "optgroup") && !open_.empty() &&
            open_.back().name == "option") {
            popTop();
        }
    }

    // Pops through `target` when it is met before a scope boundary or `stop`, returning whether it
    // was; the open counts answer "not open at all" without a walk.
    bool closeInScope(std::string_view target, std::string_view stop) {
        if (!isOpen(target)) return false;
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].name == target) {
                popTo(i);
                return true;
            }
            if ((open_[i].flags & kScopeBoundary) || open_[i].name == stop) return false;
        }
        return false;
    }

    // E.g. with ul, li, div, span open, a new li pops span, div and li; a special element other
    // than address, div or p in between, such as a nested ul, leaves the outer item open.
    void closeListItem(std::initializer_list<std::string_view> targets) {
        if (std::none_of(targets.begin(), targets.end(), [&](auto t) { return isOpen(t); })) {
            return;
        }
        for (std::size_t i = open_.size(); i-- > 0;) {
            const std::string& openName = open_[i].name;
            if (isOneOf(openName, targets)) return popTo(i);
            if ((open_[i].flags & kSpecial) && !isOneOf(openName, {"address", "div", "p"})) {
                return;
            }
        }
    }

    // A count per name turns the check for an open element into one lookup instead of a walk of
    // the stack.
    bool isOpen(std::string_view name) const {
        const auto count = openCounts_.find(std::string(name));
        return count != openCounts_.end() && count->second > 0;
    }

    void push(OpenElement element) {
        ++openCounts_[element.name];
        open_.push_back(std::move(element));
    }

    void popTo(std::size_t index) {
        while (open_.size() > index) popTop();
    }

    void popTop() {
        --openCounts_[open_.back().name];
        // Closing a marker element discards the formatting entries opened since its marker, and
        // the marker itself.
        if (open_.back().flags & kMarker) {
            while (!formatting_.empty()) {
                const bool marker = formatting_.back().empty();
                formatting_.pop_back();
                if (marker) break;
            }
        }
        open_.pop_back();
    }

    std::size_t formattingSinceMarker() const {
        std::size_t count = 0;
        for (auto it = formatting_.rbegin(); it != formatting_.rend() && !it->empty(); ++it) {
            ++count;
        }
        return count;
    }

    void forgetFormatting(std::string_view name) {
        for (auto it = formatting_.rbegin(); it != formatting_.rend() && !it->empty(); ++it) {
            if (*it == name) {
                // `std::next(it).base()` is the forward iterator to the element `it` points at.
                formatting_.erase(std::next(it).base());
                return;
            }
        }
    }

    // Tags of ordinary markup pass as they are: a rewrite could only differ from the parser's
    // reading of the source. The attributes of html and body would gather on one element.
    void keep(const MarkupToken& token) {
        const bool gathers = token.name == "html" || token.name == "body";
        // Tags with few attributes pass unchanged; html and body tags with any attribute are
        // always rewritten, with none left.
        if (token.attributes.empty() ||
            (!gathers && token.attributes.size() <= kMaxAttributesAsWritten)) {
            return;
        }
        std::vector<const MarkupToken::Attribute*> kept;
        bool trimmed = false;
        for (const auto& attribute : token.attributes) {
            const bool repeated = std::any_of(
                kept.begin(), kept.end(), [&](const auto* k) { return k->name == attribute.name; });
            // E.g. with 20 attributes, class twice and style once, the rewrite keeps the first
            // class and the style and drops the rest.
            if (gathers || repeated || !isRenderingAttribute(attribute.name)) {
                trimmed = true;
            } else {
                kept.push_back(&attribute);
            }
        }
        if (!trimmed) return;
        // The rewrite keeps the tag name as written and each kept attribute's source, joined by
        // single spaces.
        std::string& out = cut(token.source);
        out += '<';
        out += token.nameSource;
        for (const auto* attribute : kept) {
            out += ' ';
            out += attribute->source;
        }
        out += token.selfClosing ? "/>" : ">";
    }

    // A block that goes still ends the line before it, as the parser of a browser that
    // flattens deep markup would show it.
    void drop(const MarkupToken& token) {
        // The count makes endTag cut a later end tag of this name as well.
        ++droppedEndTags_[token.name];
        std::string& out = cut(token.source);
        if (!inForeignContent() && startsLine(token.name)) out += "<br>";
    }

    static bool startsLine(std::string_view name) {
        return closesParagraph(name) || isOneOf(name, {"li", "dd", "dt", "tr", "td", "th"});
    }

    // Leaves `source` (a view into html_) out of the copy; returns the copy to append to.
    std::string& cut(std::string_view source) {
        // The copy is made only at the first cut, reserved at the source's size.
        if (!bounded_) {
            bounded_.emplace();
            bounded_->reserve(html_.size());
        }
        // Tokens come in source order, so `source` never starts before copiedUpTo_; the text
        // between them is copied and the token skipped.
        const auto from = static_cast<std::size_t>(source.data() - html_.data());
        bounded_->append(html_.substr(copiedUpTo_, from - copiedUpTo_));
        copiedUpTo_ = from + source.size();
        return *bounded_;
    }

    std::string_view html_;
    MarkupTokenizer tokens_;
    std::vector<OpenElement> open_;
    std::vector<std::string> formatting_;  // an empty name is a marker
    // Per name, how many end tags are still to be cut for dropped start tags.
    std::unordered_map<std::string, int> droppedEndTags_;
    std::unordered_map<std::string, int> openCounts_;
    std::size_t copiedUpTo_ = 0;
    std::optional<std::string> bounded_;
};

}  // namespace

bool isRenderingAttribute(std::string_view lowerCaseName) {
    return isOneOf(lowerCaseName, {"hidden", "style", "class", "id", "open", "type", "controls"});
}

std::optional<std::string> limitForParser(std::string_view html) {
    return MarkupBounds(html).run();
}

}  // namespace zanbo
