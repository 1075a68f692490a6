/*
 * Copies html without the start and end tags nested deeper than maxDepth, or returns nothing when
 * there are none. Flattener walks the text once, skipping comments and the content of raw-text
 * elements, and keeps a running depth from start and end tags; void and self-closing tags leave
 * the depth unchanged. Each tag past the limit is cut by drop, which builds the copy only at the
 * first cut, so run returns nothing when no tag was dropped.
 */
#include "markup_depth.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zanbo {
namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

bool isVoidElement(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kVoid = {
        "area", "base", "br",    "col",    "embed", "hr",  "img",    "input",
        "link", "meta", "param", "source", "track", "wbr", "keygen", "basefont"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

// Elements whose content is text, so a "<" inside them begins no tag.
bool isRawTextElement(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "title" ||
           name == "xmp";
}

// Position just past the ">" that ends the tag opened at `from`, skipping quoted values.
std::size_t tagEnd(std::string_view html, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

std::size_t nameEnd(std::string_view html, std::size_t from) {
    std::size_t i = from;
    while (i < html.size() && html[i] != '>' && html[i] != '/' &&
           !std::isspace(static_cast<unsigned char>(html[i]))) {
        ++i;
    }
    return i;
}

// Past the end tag of a raw-text element, or the end of html.
std::size_t rawTextEnd(std::string_view html, std::size_t from, std::string_view name) {
    const std::string closing = "</" + std::string(name);
    for (std::size_t i = html.find("</", from); i != std::string_view::npos;
         i = html.find("</", i + 2)) {
        // Only this slice is lowered, so "</SCRIPT" ends a script; the end tag itself is left for
        // the caller's loop to read.
        if (lowerAscii(html.substr(i, closing.size())) == closing) return i;
    }
    return html.size();
}

class Flattener {
public:
    Flattener(std::string_view html, int maxDepth) : html_(html), maxDepth_(maxDepth) {}

    std::optional<std::string> run() {
        std::size_t i = 0;
        while ((i = html_.find('<', i)) != std::string_view::npos) {
            // An unclosed comment hides the rest of the document.
            if (html_.compare(i, 4, "<!--") == 0) {
                const std::size_t close = html_.find("-->", i + 4);
                i = close == std::string_view::npos ? html_.size() : close + 3;
            } else if (i + 1 < html_.size() && isAsciiLetter(html_[i + 1])) {
                i = startTag(i);
            } else if (i + 2 < html_.size() && html_[i + 1] == '/' && isAsciiLetter(html_[i + 2])) {
                i = endTag(i);
            } else {
                ++i;
            }
        }
        if (!flattened_) return std::nullopt;
        flattened_->append(html_.substr(copiedUpTo_));
        return std::move(flattened_);
    }

private:
    std::size_t startTag(std::size_t at) {
        const std::size_t nameStop = nameEnd(html_, at + 1);
        const std::string name = lowerAscii(html_.substr(at + 1, nameStop - at - 1));
        const std::size_t end = tagEnd(html_, nameStop);
        // The '>' check rules out a tag cut off by the end of html, for which tagEnd returns
        // html.size().
        const bool selfClosing = end >= 2 && html_[end - 1] == '>' && html_[end - 2] == '/';
        if (isVoidElement(name) || selfClosing) return end;
        // The test comes before the increment: with maxDepth 2, a third nested start tag sees
        // depth_ 2, is dropped, and leaves depth_ at 3.
        if (depth_++ >= maxDepth_) drop(at, end);
        // For raw text the scan resumes at its end tag's "</", which the loop then hands to
        // endTag, so the depth falls again.
        return isRawTextElement(name) ? rawTextEnd(html_, end, name) : end;
    }

    std::size_t endTag(std::size_t at) {
        const std::size_t end = tagEnd(html_, at + 2);
        // This mirrors startTag: leaving depth 3 with maxDepth 2 gives 2, so the end tag that
        // matches a dropped start tag is dropped too. A stray end tag at depth 0 changes nothing
        // and is kept.
        if (depth_ > 0 && --depth_ >= maxDepth_) drop(at, end);
        return end;
    }

    void drop(std::size_t from, std::size_t to) {
        if (!flattened_) {
            flattened_.emplace();
            flattened_->reserve(html_.size());
        }
        // Keeps the text between the previous cut and this tag, then skips the tag.
        flattened_->append(html_.substr(copiedUpTo_, from - copiedUpTo_));
        copiedUpTo_ = to;
    }

    std::string_view html_;
    int maxDepth_;
    int depth_ = 0;
    std::size_t copiedUpTo_ = 0;
    std::optional<std::string> flattened_;
};

}  // namespace

std::optional<std::string> flattenDeepMarkup(std::string_view html, int maxDepth) {
    return Flattener(html, maxDepth).run();
}

}  // namespace zanbo
