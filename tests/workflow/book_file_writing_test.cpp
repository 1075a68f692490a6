#include "workflow/book_file_writing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-12-01T08:09:10Z.
const system_clock::time_point kFirst{std::chrono::seconds(1796112550)};

class BookFileWritingTest : public ::testing::Test {
protected:
    BookFileContents contents() const {
        BookFileContents book{.title = title, .author = author, .bookUrl = bookUrl};
        for (std::size_t i = 0; i < titles.size(); ++i) {
            book.chapters.push_back({.title = titles[i], .text = texts[i]});
        }
        return book;
    }
    BookFileSetting setting(BookFileFormat format, const char* conversion = nullptr) const {
        BookFileSetting made{.format = format};
        if (conversion != nullptr) {
            ChineseConversionOpening opening = openChineseConversion(conversion);
            EXPECT_TRUE(opening.conversion) << opening.detail;
            made.conversion = opening.conversion;
        }
        return made;
    }
    // The package document's value of that element.
    static std::string packageValue(const fs::path& epub, const std::string& element) {
        const auto entries = test::zipEntries(test::readFile(epub));
        const std::string package =
            entries ? test::entryContents(*entries, "OEBPS/content.opf").value_or("") : "";
        std::smatch found;
        if (!std::regex_search(package, found, std::regex(element + ">([^<]*)<"))) return "";
        return found[1];
    }

    Text title = utf8ToGbk("台湾纪");
    Text author = utf8ToGbk("说书人");
    Text bookUrl = "http://127.0.0.1:8080/book/2/2593/";
    TextList titles = {utf8ToGbk("第1章 里面"), utf8ToGbk("第2章 暅毶")};
    TextList texts = {utf8ToGbk("    鼠标软件\r\n  为众"), utf8ToGbk("    暅")};
    test::TempDir directory;
};

TEST_F(BookFileWritingTest, ConvertedGbkFileCountsWhatItCouldNotHold) {
    const BookFileSetting taiwan = setting(BookFileFormat::GbkText, "s2tw");
    const fs::path path = directory.path() / bookFileName(title, taiwan);
    EXPECT_EQ(path.filename(), "臺灣紀.txt");

    const BookFileWrite write = writeBookFile(path, contents(), taiwan, kFirst);

    EXPECT_TRUE(write.written);
    // Three characters become ones of Unicode's extension B, which GBK lacks.
    EXPECT_EQ(write.unwritableCharacters, 3u);
    EXPECT_EQ(test::readFile(path),
              utf8ToGbk("\r\n\r\n\r\n第1章 裡面\r\n\r\n\r\n    鼠標軟件\r\n  為眾"
                        "\r\n\r\n\r\n第2章 ??\r\n\r\n\r\n    ?"));
}

TEST_F(BookFileWritingTest, ConvertedUtf8FileHoldsEveryCharacter) {
    const BookFileSetting taiwan = setting(BookFileFormat::Utf8Text, "s2tw");
    const fs::path path = directory.path() / bookFileName(title, taiwan);

    const BookFileWrite write = writeBookFile(path, contents(), taiwan, kFirst);

    EXPECT_TRUE(write.written);
    EXPECT_EQ(write.unwritableCharacters, 0u);
    EXPECT_EQ(test::readFile(path),
              "\r\n\r\n\r\n第1章 裡面\r\n\r\n\r\n    鼠標軟件\r\n  為眾"
              "\r\n\r\n\r\n第2章 \xF0\xA3\x88\xB6\xF0\xA3\xAF\xB6\r\n\r\n\r\n    "
              "\xF0\xA3\x88\xB6");
}

TEST_F(BookFileWritingTest, UnconvertedNameAndTextStayAsTheSiteSentThem) {
    const BookFileSetting plain = setting(BookFileFormat::GbkText);
    const fs::path path = directory.path() / bookFileName(title, plain);
    EXPECT_EQ(path.filename(), "台湾纪.txt");
    EXPECT_EQ(bookFileName(title, setting(BookFileFormat::Epub)), "台湾纪.epub");

    const BookFileWrite write = writeBookFile(path, contents(), plain, kFirst);

    EXPECT_TRUE(write.written);
    EXPECT_EQ(write.unwritableCharacters, 0u);
    EXPECT_EQ(test::readFile(path), "\r\n\r\n\r\n" + titles[0] + "\r\n\r\n\r\n" + texts[0] +
                                        "\r\n\r\n\r\n" + titles[1] + "\r\n\r\n\r\n" + texts[1]);
}

TEST_F(BookFileWritingTest, EpubKeepsTheDateItWasFirstWrittenOnlyForTheSameBook) {
    const BookFileSetting epub = setting(BookFileFormat::Epub);
    const fs::path path = directory.path() / bookFileName(title, epub);
    struct Case {
        const char* name;
        // What is at path before the write; empty to keep the last write's file.
        std::string before;
        Text bookUrl;
        system_clock::duration later;
        const char* date;
        const char* modified;
    };
    const Text otherBook = "http://127.0.0.1:8080/book/2/2594/";
    const Case cases[] = {
        {"first", "", bookUrl, {}, "2026-12-01T08:09:10Z", "2026-12-01T08:09:10Z"},
        {"days later", "", bookUrl, std::chrono::days(2), "2026-12-01T08:09:10Z",
         "2026-12-03T08:09:10Z"},
        {"another book's file", "", otherBook, std::chrono::days(3), "2026-12-04T08:09:10Z",
         "2026-12-04T08:09:10Z"},
        {"not an EPUB", "plain text", bookUrl, std::chrono::days(4), "2026-12-05T08:09:10Z",
         "2026-12-05T08:09:10Z"},
    };
    for (const Case& c : cases) {
        if (!c.before.empty()) test::writeFile(path, c.before);
        bookUrl = c.bookUrl;
        ASSERT_TRUE(writeBookFile(path, contents(), epub, kFirst + c.later).written) << c.name;
        EXPECT_EQ(packageValue(path, "<dc:date"), c.date) << c.name;
        EXPECT_EQ(packageValue(path, "<meta property=\"dcterms:modified\""), c.modified) << c.name;
    }
    // A keeper that knows the date gives it.
    BookFileContents known = contents();
    known.firstWritten = kFirst - std::chrono::days(365);
    ASSERT_TRUE(writeBookFile(path, known, epub, kFirst).written);
    EXPECT_EQ(packageValue(path, "<dc:date"), "2025-12-01T08:09:10Z");
}

TEST_F(BookFileWritingTest, ConvertedEpubIsNamedAndTaggedByTheConversion) {
    const BookFileSetting hongKong = setting(BookFileFormat::Epub, "s2hk");
    const fs::path path = directory.path() / bookFileName(title, hongKong);
    EXPECT_EQ(path.filename(), "台灣紀.epub");
    bookUrl = "http://reader:secret@127.0.0.1:8080/book/2/2593/";

    const BookFileWrite write = writeBookFile(path, contents(), hongKong, kFirst);

    EXPECT_TRUE(write.written);
    EXPECT_EQ(write.unwritableCharacters, 0u);
    EXPECT_EQ(packageValue(path, "<dc:language"), "zh-Hant-HK");
    EXPECT_EQ(packageValue(path, "<dc:title id=\"title\""), "台灣紀");
    EXPECT_EQ(packageValue(path, "<dc:creator id=\"creator\""), "説書人");
    EXPECT_EQ(packageValue(path, "<dc:source"), "http://127.0.0.1:8080/book/2/2593/");
}

}  // namespace
}  // namespace zanbo
