#include "workflow/chinese_conversion.h"

#include <gtest/gtest.h>
#include <opencc/opencc.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "text/gbk_best_fit.h"

namespace zanbo {
namespace {

std::shared_ptr<const ChineseConversion> opened(std::string_view name) {
    ChineseConversionOpening opening = openChineseConversion(name);
    EXPECT_TRUE(opening.conversion) << name << ": " << opening.detail;
    return opening.conversion;
}

TEST(ChineseConversionTest, EachConfigurationWritesItsOwnVariants) {
    struct Case {
        const char* name;
        std::string input;
        std::string converted;
        const char* language;
    };
    // 里面说着为众 has a different form in each variant; 鼠标软件 is a phrase that only s2twp
    // words anew.
    const Case cases[] = {
        {"s2t", "里面说着为众，鼠标软件", "裏面說着爲衆，鼠標軟件", "zh-Hant"},
        {"s2tw", "里面说着为众，鼠标软件", "裡面說著為眾，鼠標軟件", "zh-Hant-TW"},
        {"s2twp", "里面说着为众，鼠标软件", "裡面說著為眾，滑鼠軟體", "zh-Hant-TW"},
        {"s2hk", "里面说着为众，鼠标软件", "裏面説着為眾，鼠標軟件", "zh-Hant-HK"},
        {"t2s", "裏面說着爲衆，鼠標軟件", "里面说着为众，鼠标软件", "zh-Hans"},
        {"tw2s", "裡面說著為眾，滑鼠軟體", "里面说着为众，滑鼠软体", "zh-Hans"},
        {"hk2s", "裏面説着為眾，鼠標軟件", "里面说着为众，鼠标软件", "zh-Hans"},
    };
    ASSERT_EQ(chineseConversionNames().size(), std::size(cases));
    for (const Case& c : cases) {
        const auto conversion = opened(c.name);
        if (!conversion) continue;
        EXPECT_EQ(conversion->convert(c.input), c.converted) << c.name;
        EXPECT_EQ(conversion->name(), c.name);
        EXPECT_EQ(conversion->languageTag(), c.language) << c.name;
        // What is not Chinese passes through as it is.
        EXPECT_EQ(conversion->convert("abc 123\r\n  <&>"), "abc 123\r\n  <&>") << c.name;
        EXPECT_EQ(conversion->convert(""), "");
    }
}

TEST(ChineseConversionTest, TextsOpenCCCannotReadComeThroughWhole) {
    const auto conversion = opened("s2t");
    ASSERT_TRUE(conversion);

    EXPECT_EQ(conversion->convert(std::string("里\0面", 7)), std::string("裏\0面", 7));
    EXPECT_EQ(conversion->convert(std::string("\0\0", 2)), std::string("\0\0", 2));
    // Not UTF-8: whatever OpenCC makes of it, the call returns and keeps the length's order.
    const std::string broken = "\xFF\xFE里";
    EXPECT_FALSE(conversion->convert(broken).empty());
}

TEST(ChineseConversionTest, OneConversionServesSeveralThreadsAtOnce) {
    const auto conversion = opened("s2twp");
    ASSERT_TRUE(conversion);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "里面说着为众，鼠标软件。";
    const std::string expected = conversion->convert(text);
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) result = conversion->convert(text);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, expected);
}

// Text over the whole of GBK, Traditional characters among them, and the sample book's.
std::string mixedText() {
    std::string gbk;
    unsigned state = 2593;
    const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 60000; ++i) {
        if (next() % 12 == 0) {
            gbk += next() % 3 == 0 ? "\r\n  " : "\xA3\xAC";
            continue;
        }
        const unsigned trail = 0x40 + next() % 0xBF;
        gbk += static_cast<char>(0x81 + next() % 0x7E);
        gbk += static_cast<char>(trail == 0x7F ? 0x80 : trail);
    }
    std::string text = gbkToUtf8(gbk);
    for (const test::SampleChapter& chapter : test::generatedBook(40).chapters) {
        text += chapter.title;
        for (const std::string& paragraph : chapter.paragraphs) text += paragraph;
    }
    // Words the Taiwan and Hong Kong variants name apart; a longer word that begins with one of
    // two characters; a Taiwan phrase (主板) across the end of a word (雇主), which it must not
    // take.
    return text +
           "里面说着为众，鼠标软件。裡面說著為眾，滑鼠軟體。裏面説着為眾。鉅著吃子，甲胄貝胄。"
           "一干人一干二净。雇主板鼠。";
}

// The converter gives, word for word, what OpenCC's own converter gives.
TEST(ChineseConversionTest, EveryConfigurationAgreesWithOpenCCItself) {
    const std::string text = mixedText();
    for (const std::string_view name : chineseConversionNames()) {
        const auto conversion = opened(name);
        if (!conversion) continue;
        const std::string path = (openccDataDirectory() / (std::string(name) + ".json")).string();
        opencc::SimpleConverter reference(path);
        // Line by line, so that a difference is shown where it is.
        std::size_t start = 0;
        int differences = 0;
        while (start < text.size() && differences < 5) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            const std::string expected = reference.Convert(line);
            if (conversion->convert(line) != expected) {
                ++differences;
                ADD_FAILURE() << name << ": " << line << "\n gives " << conversion->convert(line)
                              << "\n OpenCC " << expected;
            }
            start = end + 1;
        }
        EXPECT_EQ(conversion->convert(text), reference.Convert(text)) << name;
    }
}

// GBK text as the book keeps it: every GBK character that mixedText drew, lines of the sample
// book's, and ASCII.
std::string gbkText() {
    std::string gbk = utf8ToGbk(mixedText());
    std::erase(gbk, '?');
    return gbk + "abc 123\r\n  <&>";
}

// From GBK, straight into the file's encoding, the same as OpenCC's own converter over the UTF-8
// then the best fit, whichever way the text is cut; bytes that form no GBK character make no
// difference to the rest.
TEST(ChineseConversionTest, GbkInAgreesWithOpenCCItselfInEitherEncoding) {
    const std::string gbk = gbkText();
    const std::string pieces[] = {
        gbk,
        gbk.substr(0, 1000),
        "\xC0\xEF\xC3\xE6",  // 里面
        "\xC0\xEF\xFF\xC3\xE6",
        "\x80\xC0\xEF",
        "\xC0\xEF\xC3",
        "\xC0",
        std::string("\xC0\xEF\0\xC3\xE6", 5),
        "",
        utf8ToGbk("一干"),
        utf8ToGbk("一干二净"),
        utf8ToGbk("雇主板鼠。"),
    };
    for (const std::string_view name : chineseConversionNames()) {
        const auto conversion = opened(name);
        if (!conversion) continue;
        const std::string path = (openccDataDirectory() / (std::string(name) + ".json")).string();
        opencc::SimpleConverter reference(path);
        for (const std::string& piece : pieces) {
            const std::string utf8 = gbkToUtf8(piece);
            // OpenCC's input ends at a NUL; the converter's own UTF-8 path is checked against it
            // above.
            const std::string expected = utf8.find('\0') == std::string::npos
                                             ? reference.Convert(utf8)
                                             : conversion->convert(utf8);
            EXPECT_EQ(conversion->convertGbk(piece, TextEncoding::Utf8).text, expected)
                << name << ": " << utf8.substr(0, 200);
            const ConvertedText inGbk = conversion->convertGbk(piece, TextEncoding::Gbk);
            const BestFitGbk fitted = utf8ToGbkBestFitCounted(expected);
            EXPECT_EQ(inGbk.text, fitted.text) << name << ": " << utf8.substr(0, 200);
            EXPECT_EQ(inGbk.unwritable, fitted.unwritable) << name;
        }
    }
}

TEST(ChineseConversionTest, UnknownNamesAndMissingDataSayWhy) {
    for (const char* name : {"", "S2T", "s2t.json", "../s2t", "tw2sp", "t2tw"}) {
        const ChineseConversionOpening opening = openChineseConversion(name);
        EXPECT_FALSE(opening.conversion) << name;
        EXPECT_EQ(opening.failure, ChineseConversionOpening::Failure::UnknownName) << name;
    }
    const test::TempDir empty;
    const ChineseConversionOpening missing = openChineseConversion("s2tw", empty.path());
    EXPECT_FALSE(missing.conversion);
    EXPECT_EQ(missing.failure, ChineseConversionOpening::Failure::MissingData);
    EXPECT_NE(missing.detail.find("s2tw.json"), std::string::npos) << missing.detail;

    test::writeFile(empty.path() / "t2s.json", "{ not json");
    const ChineseConversionOpening unreadable = openChineseConversion("t2s", empty.path());
    EXPECT_FALSE(unreadable.conversion);
    EXPECT_EQ(unreadable.failure, ChineseConversionOpening::Failure::MissingData);
}

}  // namespace
}  // namespace zanbo
