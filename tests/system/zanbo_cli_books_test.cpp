// zanbo-cli's book as the reader wants it: Simplified/Traditional conversion of the written file
// and a range of the site's chapters, against the test web site.
#include <algorithm>
#include <string>
#include <vector>

#include "support/zanbo_cli_fixture.h"

namespace zanbo {
namespace {

using test::CliRun;
using test::contains;
using test::Outcome;
using test::requestsFor;
using test::runCli;
using test::ZanboCliTest;

namespace fs = std::filesystem;

class ZanboCliBooksTest : public ZanboCliTest {
protected:
    // Every request the site saw, index included.
    int siteRequests() const { return static_cast<int>(site.requestHeads().size()); }
    // The book with only the chapters at those positions (from 1), as the file holds it.
    Text bookFileOf(const std::vector<int>& positions) const {
        // Positions count from 1, so {2, 3} picks chapters[1] and chapters[2]; they are written in
        // the order given.
        test::SampleBook chosen = book;
        chosen.chapters.clear();
        for (const int position : positions) chosen.chapters.push_back(book.chapters[position - 1]);
        return test::expectedBookFile(chosen);
    }
    Outcome runWithOpenccData(const fs::path& data, const std::vector<std::string>& arguments) {
        // Built by hand instead of through CliRun so that the extra ZANBO_OPENCC_DIR setting can
        // be added; standard error stays a pipe.
        std::vector<std::string> all{ZANBO_CLI_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Uses the same isolated home inside scratch as CliRun.
        std::vector<std::string> environment = test::isolatedEnvironment(scratch.path() / "home");
        environment.push_back("ZANBO_OPENCC_DIR=" + data.string());
        return test::ChildProcess(all, environment, {.directory = scratch.path()})
            .finish(test::kRunLimit);
    }
};

// A book whose words differ between Simplified and Traditional, one character of which has no
// place in GBK once converted.
class ZanboCliConvertTest : public ZanboCliBooksTest {
protected:
    // Replaces the fixture's SetUp, so the 20-chapter book is never served; this 3-chapter book
    // alone is at the index path.
    void SetUp() override {
        book = test::generatedBook(3);
        book.chapters[0].title = "第1章 台湾";
        book.chapters[0].paragraphs = {"里面说着为众", "鼠标软件"};
        book.chapters[1].title = "第2章 说话";
        book.chapters[1].paragraphs = {"天地玄黄，宇宙洪荒"};
        book.chapters[2].title = "第3章 暅";
        book.chapters[2].paragraphs = {"来往"};
        test::serveBook(site, book, test::kIndexPath);
    }
    // The same book in Taiwan's Traditional characters; U+23236 stands where GBK cannot go.
    test::SampleBook taiwanBook() const {
        test::SampleBook converted = book;
        // The file is named after the converted title, so the title is converted here too.
        converted.title = "玄黃紀";
        converted.chapters[0].title = "第1章 臺灣";
        converted.chapters[0].paragraphs = {"裡面說著為眾", "鼠標軟件"};
        converted.chapters[1].title = "第2章 說話";
        converted.chapters[1].paragraphs = {"天地玄黃，宇宙洪荒"};
        converted.chapters[2].title = "第3章 \xF0\xA3\x88\xB6";
        converted.chapters[2].paragraphs = {"來往"};
        return converted;
    }
};

TEST_F(ZanboCliConvertTest, TextFileIsWrittenInTaiwansCharactersAndNamedSo) {
    const Outcome cli = runCli(scratch.path(), {"--convert", "s2tw", indexUrl()});

    EXPECT_EQ(cli.status, 0) << cli.err;
    // Exactly one file and no other, named with the title after conversion.
    EXPECT_EQ(writtenFiles(), std::vector<fs::path>{"玄黃紀.txt"});
    // The one character GBK lacks is written as "?", and the user is told.
    EXPECT_EQ(test::readFile(scratch.path() / "玄黃紀.txt"), test::expectedBookFile(taiwanBook()));
    // Only one character falls outside GBK, hence the count of 1 in the notice.
    EXPECT_TRUE(contains(cli.err, "1 个字符无法以 GBK 保存，可改用 --utf8\n")) << cli.err;
}

TEST_F(ZanboCliConvertTest, Utf8FileHoldsEveryConvertedCharacter) {
    const Outcome cli = runCli(scratch.path(), {"--convert", "s2tw", "--utf8", indexUrl()});

    EXPECT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(
        test::readFile(scratch.path() / "玄黃紀.txt"),
        gbkToUtf8(test::expectedBookFile(test::generatedBook(0))) + [&] {
            std::string chapters;
            for (const test::SampleChapter& chapter : taiwanBook().chapters) {
                chapters += "\r\n\r\n\r\n" + chapter.title + "\r\n\r\n\r\n";
                for (std::size_t p = 0; p < chapter.paragraphs.size(); ++p) {
                    chapters += (p == 0 ? "    " : "\r\n  ") + chapter.paragraphs[p];
                }
            }
            return chapters;
        }());
    // Nothing is lost in UTF-8, so no GBK notice appears.
    EXPECT_FALSE(contains(cli.err, "GBK")) << cli.err;
}

TEST_F(ZanboCliConvertTest, EachConfigurationGivesItsOwnFileName) {
    struct Case {
        const char* config;
        const char* file;
    };
    // Configurations from Simplified give the Traditional title, and those to Simplified give the
    // Simplified one.
    const Case cases[] = {{"s2t", "玄黃紀.txt"},   {"s2hk", "玄黃紀.txt"}, {"t2s", "玄黄纪.txt"},
                          {"s2twp", "玄黃紀.txt"}, {"tw2s", "玄黄纪.txt"}, {"hk2s", "玄黄纪.txt"}};
    for (const Case& c : cases) {
        const Outcome cli = runCli(scratch.path(), {"-q", "--convert", c.config, indexUrl()});

        EXPECT_EQ(cli.status, 0) << c.config << "\n" << cli.err;
        EXPECT_EQ(writtenFiles(), std::vector<fs::path>{c.file}) << c.config;
        // Files are removed after each case so the next comparison sees only its own file.
        for (const fs::path& file : writtenFiles()) fs::remove(scratch.path() / file);
    }
}

TEST_F(ZanboCliConvertTest, UnknownConfigurationOrMissingDataEndsBeforeAnyRequest) {
    const Outcome unknown = runCli(scratch.path(), {"--convert", "s2x", indexUrl()});
    // Status 2 marks a bad argument; the message lists every accepted configuration name.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.err, "s2t, s2tw, s2twp, s2hk, t2s, tw2s, hk2s")) << unknown.err;

    // No configuration at all, and a configuration without its dictionaries.
    const fs::path empty = scratch.path() / "no-data";
    const fs::path partial = scratch.path() / "partial-data";
    fs::create_directories(empty);
    fs::create_directories(partial);
    // A configuration file that exists but names a dictionary missing from the folder.
    test::writeFile(partial / "s2tw.json",
                    R"({"name": "s2tw", "segmentation": {"type": "mmseg", "dict": )"
                    R"({"type": "ocd2", "file": "NoSuchPhrases.ocd2"}}, "conversion_chain": []})");
    for (const fs::path& data : {empty, partial}) {
        const Outcome missing = runWithOpenccData(data, {"--convert", "s2tw", indexUrl()});
        EXPECT_EQ(missing.status, 2) << data << "\n" << missing.err;
        EXPECT_TRUE(contains(missing.err, "OpenCC")) << missing.err;
        EXPECT_TRUE(contains(missing.err, "libopencc-data")) << missing.err;
    }
    // None of the three runs reached the site: the configuration and its data are checked before
    // the index is fetched.
    EXPECT_EQ(siteRequests(), 0);
    EXPECT_TRUE(writtenFiles().size() == 2) << "only the two data folders";
}

TEST_F(ZanboCliBooksTest, OnlyTheChosenChaptersAreFetchedCountedAndWritten) {
    // The blank after the comma is accepted, and 19-25 is cut at the list's end of 20, leaving
    // positions 2, 3, 19 and 20.
    const Outcome cli = runCli(scratch.path(), {"--chapters", "2-3, 19-25", indexUrl()});

    EXPECT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(test::readFile(bookFile()), bookFileOf({2, 3, 19, 20}));
    // One index request plus one per chosen chapter: 1 + 4 = 5.
    EXPECT_EQ(siteRequests(), 5);
    EXPECT_EQ(requestsFor(site, test::kIndexPath), 1);
    for (const int position : {2, 3, 19, 20}) {
        EXPECT_EQ(requestsFor(site, chapterPath(position - 1)), 1) << position;
    }
    EXPECT_TRUE(contains(cli.err, "目录共 20 章，本次选中 4 章")) << cli.err;
    EXPECT_TRUE(contains(cli.err, "本次从站点下载 4 章")) << cli.err;
    EXPECT_TRUE(contains(cli.err, "4/4 100%")) << cli.err;
}

TEST_F(ZanboCliBooksTest, ChosenRangesWithinTheListSayNothingOfClipping) {
    struct Case {
        std::string ranges;
        std::vector<int> positions;
    };
    // "18-" runs to the end and "-2" starts at 1. Overlapping or out-of-order ranges are merged
    // and sorted, so "5-6,1,6-7" gives 1, 5, 6, 7.
    const Case cases[] = {
        {"7", {7}},
        {"18-", {18, 19, 20}},
        {"-2,20", {1, 2, 20}},
        {"5-6,1,6-7", {1, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        // The site's count is taken before each run, since requests pile up across the cases.
        const int before = siteRequests();
        const Outcome cli = runCli(scratch.path(), {"--chapters", c.ranges, indexUrl()});

        EXPECT_EQ(cli.status, 0) << c.ranges << "\n" << cli.err;
        EXPECT_EQ(test::readFile(bookFile()), bookFileOf(c.positions)) << c.ranges;
        EXPECT_FALSE(contains(cli.err, "超出目录")) << cli.err;
        // Chapters already fetched are kept, so only new ones reach the site.
        EXPECT_LE(siteRequests() - before, 1 + static_cast<int>(c.positions.size())) << c.ranges;
    }
}

TEST_F(ZanboCliBooksTest, ExitStatusOneCountsOnlyTheChosenChapters) {
    // Chapter index 9 is position 10; --retries 0 makes its 404 final at once.
    site.serve(chapterPath(9), test::Page{.status = 404});
    const Outcome unaffected =
        runCli(scratch.path(), {"--retries", "0", "--chapters", "1-9,11-", indexUrl()});
    EXPECT_EQ(unaffected.status, 0) << unaffected.err;
    // Position 10 lies outside "1-9,11-", so it is never requested and cannot fail the run.
    EXPECT_EQ(requestsFor(site, chapterPath(9)), 0);

    const Outcome affected =
        runCli(scratch.path(), {"--retries", "0", "--chapters", "9-11", indexUrl()});
    // Now the missing chapter is among those chosen, so the run ends with status 1 and names the
    // chapter's title.
    EXPECT_EQ(affected.status, 1) << affected.err;
    EXPECT_TRUE(contains(affected.err, "1章内容为空：\n  " + book.chapters[9].title))
        << affected.err;
}

TEST_F(ZanboCliBooksTest, RangesBeyondOrMalformedAreSaid) {
    const Outcome beyond = runCli(scratch.path(), {"--chapters", "30-40", indexUrl()});
    // Choosing nothing gives status 3 after only the index was fetched, and no file is written.
    EXPECT_EQ(beyond.status, 3) << beyond.err;
    EXPECT_TRUE(contains(beyond.err, "目录共 20 章，本次选中 0 章")) << beyond.err;
    EXPECT_EQ(siteRequests(), 1);
    EXPECT_TRUE(writtenFiles().empty());

    // Each of these is rejected: empty, zero (positions start at 1), reversed, not numbers, an
    // empty item, a bare dash, three bounds and a fraction.
    for (const char* malformed : {"", "0", "5-3", "a-b", "1,,2", "-", "1-2-3", "3.5"}) {
        const Outcome cli = runCli(scratch.path(), {"--chapters", malformed, indexUrl()});
        EXPECT_EQ(cli.status, 2) << "'" << malformed << "'\n" << cli.err;
        EXPECT_TRUE(contains(cli.err, "--chapters")) << cli.err;
    }
    // There is still only the first run's index request, because malformed ranges end the run
    // before the site is asked.
    EXPECT_EQ(siteRequests(), 1);
    EXPECT_TRUE(contains(runCli(scratch.path(), {"--help"}).out, "--chapters RANGES"));
}

}  // namespace
}  // namespace zanbo
