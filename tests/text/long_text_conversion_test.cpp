// Texts longer than one conversion piece convert exactly as their parts do, wherever a piece
// ends: inside a character, after a stray byte or a truncated sequence.
#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"
#include "text/gbk_best_fit.h"

namespace zanbo {
namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(LongTextConversion, RepeatedTextGivesTheRepeatedResult) {
    const struct {
        const char* name;
        std::string utf8;
    } cases[] = {
        {"Chinese with blanks", "\u7b2c\u4e00\u7ae0 \u00a0\u6597\u7834\u82cd\u7a79\r\n"},
        {"characters of every length", "a\u00e9\u4e2d\U0001F600\u2003\u200b"},
        {"ill-formed sequences", "x\xE4\xB8\xFF\xC0\xAF\xED\xA0\x80\xF4\x90"},
        {"odd length", "\u4e2d\u6587ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // More than a hundred pieces' worth, so every cut position is met.
        const int times = static_cast<int>(2'000'000 / c.utf8.size());
        EXPECT_EQ(utf8ToGbk(repeated(c.utf8, times)), repeated(utf8ToGbk(c.utf8), times));
        EXPECT_EQ(utf8ToGbkBestFit(repeated(c.utf8, times)),
                  repeated(utf8ToGbkBestFit(c.utf8), times));
    }
}

TEST(LongTextConversion, LongGbkGivesTheRepeatedUtf8) {
    const struct {
        const char* name;
        std::string gbk;
    } cases[] = {
        {"two-byte characters", "\xB6\xB7\xC6\xC6 ab\xA1\xA1"},
        {"single bytes that are characters", "\x80x"},
        {"odd length", "\xB6\xB7z"},
        {"byte pairs that are no character", "\x81\x20\xFF\xB6\xB7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int times = static_cast<int>(1'000'000 / c.gbk.size());
        EXPECT_EQ(gbkToUtf8(repeated(c.gbk, times)), repeated(gbkToUtf8(c.gbk), times));
    }
}

}  // namespace
}  // namespace zanbo
