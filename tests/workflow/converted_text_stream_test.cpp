#include "workflow/converted_text_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

const std::string kBreaks = "\r\n\r\n\r\n";

// Chapters past a batch's worth, and a book of none, in both encodings, their chapters kept as
// views or copied: the file holds each chapter converted on its own, in order, and the count of
// what GBK could not hold is the sum of the chapters'.
TEST(ConvertedTextStreamTest, WritesEveryChapterConvertedInOrder) {
    const auto conversion = openChineseConversion("s2tw").conversion;
    ASSERT_TRUE(conversion);
    for (const std::size_t count : {0, 1, 300}) {
        std::vector<Text> titles;
        std::vector<Text> texts;
        for (std::size_t i = 0; i < count; ++i) {
            titles.push_back(utf8ToGbk("第" + std::to_string(i + 1) + "章 里面"));
            // Under s2tw 暅毶 become characters GBK lacks: some chapters have them.
            texts.push_back(utf8ToGbk("    鼠标软件为众说着 " + std::to_string(i)) +
                            (i % 7 == 0 ? utf8ToGbk("暅毶") : ""));
        }
        for (const TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
            std::string expected;
            std::size_t expectedUnwritable = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const ConvertedText title = conversion->convertGbk(titles[i], encoding);
                const ConvertedText text = conversion->convertGbk(texts[i], encoding);
                expected += kBreaks + title.text + kBreaks + text.text;
                expectedUnwritable += title.unwritable + text.unwritable;
            }
            for (const auto chapters :
                 {ConvertedTextStream::Chapters::Kept, ConvertedTextStream::Chapters::Copied}) {
                const test::TempDir directory;
                const std::string path = (directory.path() / "book.txt").string();
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                ConvertedTextStream stream(fd, *conversion, encoding, chapters);
                const bool kept = chapters == ConvertedTextStream::Chapters::Kept;
                for (std::size_t i = 0; i < count; ++i) {
                    // A copied chapter may be gone once it is given.
                    std::string title = titles[i];
                    std::string text = texts[i];
                    ASSERT_TRUE(kept ? stream.add(titles[i], texts[i]) : stream.add(title, text));
                    title.assign(title.size(), 'x');
                    text.assign(text.size(), 'x');
                }
                ASSERT_TRUE(stream.finish());
                ::close(fd);
                EXPECT_EQ(test::readFile(path), expected) << count << " chapters";
                EXPECT_EQ(stream.unwritableCharacters(), expectedUnwritable) << count;
            }
        }
    }
}

TEST(ConvertedTextStreamTest, AFailedWriteFailsTheStream) {
    const auto conversion = openChineseConversion("s2t").conversion;
    ASSERT_TRUE(conversion);
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ConvertedTextStream stream(fd, *conversion, TextEncoding::Gbk,
                               ConvertedTextStream::Chapters::Copied);
    const std::string text(64 * 1024, 'a');
    bool added = true;
    for (int i = 0; i < 300 && added; ++i) added = stream.add("title", text);
    EXPECT_FALSE(added && stream.finish());
    ::close(fd);
}

}  // namespace
}  // namespace zanbo
