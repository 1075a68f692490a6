#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zanbo {

// One token of HTML source as the HTML tokenizer splits it: text, a start or end tag, or
// something the tree ignores (comments, doctypes, bogus comments). Views point into the source.
struct MarkupToken {
    enum class Kind { Text, StartTag, EndTag, Ignored, UnfinishedTag };
    struct Attribute {
        std::string name;         // lower case
        std::string_view source;  // as written, with its value and quotes
    };

    Kind kind = Kind::Text;
    std::string_view source;
    std::string name;  // lower case, tags only
    std::string_view nameSource;
    bool selfClosing = false;
    std::vector<Attribute> attributes;
};

// Splits HTML into tokens with the states of the HTML tokenizer that decide where a tag begins
// and ends. Which elements hold raw text depends on the tree, so the caller says so after their
// start tag; the text up to the matching end tag is then one Text token.
class MarkupTokenizer {
public:
    explicit MarkupTokenizer(std::string_view html) : html_(html) {}

    // False at the end of the source.
    bool next(MarkupToken& token);

    // The content after the start tag just read is text up to `</name` (script, style, title,
    // textarea and the like); with `toTheEnd`, all the rest is text (plaintext).
    void readRawText(std::string_view name, bool toTheEnd = false);
    // Whether "<![CDATA[" begins a section of text up to "]]>" (inside svg and math) rather
    // than a bogus comment.
    void readCharacterData(bool inForeignContent) { foreignContent_ = inForeignContent; }

private:
    void readTag(MarkupToken& token, std::size_t start, bool endTag);
    std::size_t commentEnd(std::size_t from) const;
    std::size_t rawTextEnd(std::size_t from) const;
    std::size_t scriptEnd(std::size_t from) const;
    bool tagNameAt(std::size_t at, std::string_view name) const;

    std::string_view html_;
    std::size_t at_ = 0;
    std::string rawTextName_;
    bool rawText_ = false;
    bool foreignContent_ = false;
};

}  // namespace zanbo
