#include "text/gbk.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

struct ConversionCase {
    const char* name;
    std::string_view from;
    std::string_view to;
};

// Punctuation that Chinese novels use, as Windows code page 936 holds it.
const ConversionCase kShared[] = {
    {"ascii", "abc 123", "abc 123"},
    {"two em dashes", "\u2014\u2014", "\xA1\xAA\xA1\xAA"},
    {"two ellipses", "\u2026\u2026", "\xA1\xAD\xA1\xAD"},
    {"middle dot", "\u00B7", "\xA1\xA4"},
    {"double quotes", "\u201C\u201D", "\xA1\xB0\xA1\xB1"},
    {"single quotes", "\u2018\u2019", "\xA1\xAE\xA1\xAF"},
    {"full-width tilde", "\uFF5E", "\xA1\xAB"},
    {"euro sign", "\u20AC", "\x80"},
    {"ideographic space", "\u3000", "\xA1\xA1"},
    {"hanzi", "\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
    {"full-width colon", "\u8005\uFF1A", "\xD5\xDF\xA3\xBA"},
};

TEST(Utf8ToGbk, Table) {
    const ConversionCase cases[] = {
        {"emoji", "a\U0001F600b", "a?b"},
        {"extension B", "\U00020000", "?"},
        {"no-break space", "a\u00A0b", "a b"},
        {"truncated sequence", "a\xE4\xB8", "a?"},
        {"truncated sequence before ascii", "\xE4\xB8z", "?z"},
        {"overlong", "\xC0\xAF", "??"},
        {"overlong three bytes", "\xE0\x80\xAF", "???"},
        {"lone continuation", "a\x80z", "a?z"},
        {"surrogate encoded", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"replacement character itself", "\uFFFD", "?"},
        {"empty", "", ""},
    };
    for (const auto& c : kShared) EXPECT_EQ(utf8ToGbk(c.from), c.to) << c.name;
    for (const auto& c : cases) EXPECT_EQ(utf8ToGbk(c.from), c.to) << c.name;
}

TEST(GbkToUtf8, Table) {
    const ConversionCase cases[] = {
        {"lead byte at the end", "a\xD6", "a\uFFFD"},
        {"invalid trail byte", "\xD6\x20", "\uFFFD "},
        {"0xFF is a private-use character in Microsoft's table", "\xFF", "\uF8F5"},
        {"lead byte before a control byte", "\x81\x0A", "\uFFFD\n"},
        {"empty", "", ""},
    };
    for (const auto& c : kShared) EXPECT_EQ(gbkToUtf8(c.to), c.from) << c.name;
    for (const auto& c : cases) EXPECT_EQ(gbkToUtf8(c.from), c.to) << c.name;
}

}  // namespace
}  // namespace zanbo
