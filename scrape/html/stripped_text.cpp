/*
 * Turns HTML into text without one parse of the whole: the tokens are read once, text is kept with
 * its character references, and each tag is reduced to the little markup that shapes lines, with
 * all attributes gone. That markup is gathered into pieces of about kPieceSize, and each piece is
 * parsed and laid out on its own through appendTreeText, so only one piece's tree exists at a
 * time.
 */
#include "html/stripped_text.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "html/body_fragment.h"
#include "html/markup_tokens.h"
#include "html/tree_text.h"

namespace zanbo {
namespace {

// Each piece stays small enough that its parse tree needs a few megabytes at most.
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isBlock(std::string_view name) {
    return (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') ||
           isOneOf(name,
                   {"address",  "article",    "aside",   "blockquote", "body", "caption", "center",
                    "dd",       "details",    "dialog",  "dir",        "div",  "dl",      "dt",
                    "fieldset", "figcaption", "figure",  "footer",     "form", "header",  "hgroup",
                    "hr",       "legend",     "li",      "main",       "menu", "nav",     "ol",
                    "pre",      "section",    "summary", "table",      "tr",   "ul",      "listing",
                    "xmp",      "plaintext",  "option",  "optgroup"});
}

// Raw text elements whose text is not shown; a textarea's is the control's value.
bool hidesItsText(std::string_view name) {
    return isOneOf(name, {"script", "style", "title", "iframe", "noembed", "noframes", "textarea"});
}

// Raw text shown as it stands: its "<" and "&" must not turn into markup again.
void appendEscaped(std::string& out, std::string_view raw) {
    // E.g. "a<b" becomes "a&lt;b", which the piece's parser decodes back to "a<b".
    for (char c : raw) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
}

void appendPiece(const std::string& piece, TextLayout& text) {
    if (piece.empty()) return;
    const auto parsed = BodyFragment::parse(piece, kUnlimited);
    appendTreeText(parsed->root(), text);
}

}  // namespace

void appendStrippedText(std::string_view utf8, TextLayout& text) {
    MarkupTokenizer tokens(utf8);
    MarkupToken token;
    std::string piece;
    enum class RawText { None, Hidden, Shown } rawText = RawText::None;
    while (tokens.next(token)) {
        const std::string& name = token.name;
        switch (token.kind) {
            case MarkupToken::Kind::Text:
                // Raw text comes as one Text token right after its start tag, so the mode lasts a
                // single token; the text of hidden elements is left out, that of plaintext and xmp
                // escaped.
                if (rawText == RawText::None) {
                    piece += token.source;
                } else if (rawText != RawText::Hidden) {
                    appendEscaped(piece, token.source);
                }
                rawText = RawText::None;
                break;
            case MarkupToken::Kind::StartTag:
            case MarkupToken::Kind::EndTag: {
                const bool start = token.kind == MarkupToken::Kind::StartTag;
                rawText = RawText::None;
                // Start and end tags alike: a br stays a br, a p becomes an empty p, another block
                // an empty div, a cell a space; other tags leave nothing.
                if (name == "br") {
                    piece += "<br>";
                } else if (name == "p") {
                    piece += "<p></p>";
                } else if (isBlock(name)) {
                    piece += "<div></div>";
                } else if (name == "td" || name == "th") {
                    piece += ' ';
                }
                if (start && name == "plaintext") {
                    tokens.readRawText(name, true);
                    rawText = RawText::Shown;
                } else if (start && name == "xmp") {
                    tokens.readRawText(name);
                    rawText = RawText::Shown;
                } else if (start && hidesItsText(name)) {
                    tokens.readRawText(name);
                    rawText = RawText::Hidden;
                }
                // Pieces are split only after a tag, so a text token is never cut; a long run of
                // text can make a piece larger than kPieceSize.
                if (piece.size() >= kPieceSize) {
                    appendPiece(piece, text);
                    piece.clear();
                }
                break;
            }
            default:
                break;
        }
    }
    appendPiece(piece, text);
}

}  // namespace zanbo
