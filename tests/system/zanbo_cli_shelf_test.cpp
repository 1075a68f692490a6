/*
 * Runs zanbo-cli's shelf commands (add, update, list and remove) end to end against the fixture's
 * web site. Each test checks the book files, how many index and chapter requests the site saw, the
 * printed summaries, the JSON from list --json and the exit status. serveBook serves a fixed book,
 * while serveGrowingBook lists more chapters on each later read of the index, so an update after
 * an add has new chapters to find. Several tests cover a conversion chosen at add time: it is kept
 * on the shelf and applied to each later write of the book file, while the shelf keeps the
 * chapters as sent. Their expectations are built with the same ChineseConversion the program uses,
 * and one test opens the shelf database directly through ShelfStore.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shelf/shelf_store.h"
#include "support/shelf_cli_fixture.h"
#include "text/gbk.h"
#include "workflow/chinese_conversion.h"

namespace zanbo::test {
namespace {

TEST_F(ShelfCliTest, UpdateFetchesOnlyTheChaptersAddedSince) {
    // Each book starts with 12 chapters, and by the update its index lists 3 more: 12 + 3 = 15.
    constexpr int kChapters = 12;
    constexpr int kGrow = 3;
    for (int k = 0; k < 2; ++k) {
        serveGrowingBook(site, shelfSampleBook(k, kChapters), shelfIndexPath(k), kGrow,
                         ChapterFreshness::Unsaid);
    }
    const Outcome added = run({"add", indexUrl(0), indexUrl(1)});
    ASSERT_EQ(added.status, 0) << added.err;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(readFile(bookFile(shelfSampleBook(k, kChapters))),
                  expectedBookFile(shelfSampleBook(k, kChapters)));
        // The add asked for each chapter exactly once.
        EXPECT_EQ(chapterRequests(k), kChapters);
    }
    EXPECT_TRUE(contains(added.out, "《玄黄纪1》 新增 12 章，共 12 章")) << added.out;

    const Outcome updated = run({"update"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    for (int k = 0; k < 2; ++k) {
        const SampleBook grown = shelfSampleBook(k, kChapters + kGrow);
        EXPECT_EQ(readFile(bookFile(grown)), expectedBookFile(grown));
        // Two index reads: one by the add, one by the update.
        EXPECT_EQ(indexRequests(k), 2);
        // 15 requests in all, so the update asked for the 3 new chapters only.
        EXPECT_EQ(chapterRequests(k), kChapters + kGrow);
        EXPECT_TRUE(contains(updated.out, "《" + grown.title + "》 新增 3 章，共 15 章"))
            << updated.out;
    }
    // The run total is 3 + 3 = 6 over both books.
    EXPECT_TRUE(contains(updated.out, "新增 6 章")) << updated.out;
    // One session for every book: the site sees one connection.
    EXPECT_EQ(site.acceptedConnections(), 2);
}

TEST_F(ShelfCliTest, UpdateAsksNoChapterWhenTheResponseCacheIsGone) {
    const SampleBook book = shelfSampleBook(0, 10);
    serveBook(site, book, shelfIndexPath(0), ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);
    const auto written = fs::last_write_time(bookFile(book));
    // Only the response cache goes; the shelf still holds the chapters.
    fs::remove_all(cacheFolder());

    const Outcome updated = run({"update"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    // Still only the add's 10 requests: the chapters are taken from the shelf, not from the cache.
    EXPECT_EQ(chapterRequests(0), 10);
    EXPECT_TRUE(contains(updated.out, "《" + book.title + "》 没有新章节")) << updated.out;
    // Nothing changed, so the book file was not written again.
    EXPECT_EQ(fs::last_write_time(bookFile(book)), written);
    EXPECT_EQ(readFile(bookFile(book)), expectedBookFile(book));
}

TEST_F(ShelfCliTest, ListJsonDescribesEveryBook) {
    for (int k = 0; k < 2; ++k) {
        // Book k has 5 + k chapters: 5 for the first and 6 for the second.
        serveBook(site, shelfSampleBook(k, 5 + k), shelfIndexPath(k), ChapterFreshness::Unsaid);
    }
    // The second book's third chapter cannot be had.
    site.serve(shelfIndexPath(1) + shelfSampleBook(1, 6).chapters[2].link, Page{.status = 404});
    // With no retries, the missing chapter fails at once; the add exits 1 but still shelves both
    // books.
    const Outcome added = run({"add", "--retries", "0", indexUrl(0), indexUrl(1)});
    EXPECT_EQ(added.status, 1) << added.err;

    const Outcome listed = run({"list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json books = nlohmann::json::parse(listed.out);
    ASSERT_TRUE(books.is_array());
    ASSERT_EQ(books.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const nlohmann::json& book = books[static_cast<std::size_t>(k)];
        SCOPED_TRACE(book.dump());
        // Numbers count from 1, in shelf order.
        EXPECT_EQ(book.at("number"), k + 1);
        EXPECT_EQ(book.at("url"), indexUrl(k));
        // The title does not depend on the chapter count, so 1 is enough here.
        EXPECT_EQ(book.at("title"), shelfSampleBook(k, 1).title);
        EXPECT_EQ(book.at("author"), "洪荒客");
        EXPECT_EQ(book.at("chapters"), 5 + k);
        // Both hold 5: all of the first book's 5, and 6 - 1 for the second, which lacks the
        // chapter that answered 404.
        EXPECT_EQ(book.at("held"), 5);
        EXPECT_EQ(book.at("lastAdded"), 5);
        EXPECT_TRUE(book.at("lastChecked").is_string());
        // Only the length of lastChecked is checked, not its value.
        EXPECT_EQ(book.at("lastChecked").get<std::string>().size(), 20u);
        EXPECT_EQ(book.at("file"), bookFile(shelfSampleBook(k, 1)).string());
    }
}

TEST_F(ShelfCliTest, AddReadsAddressesFromStandardInput) {
    for (int k = 0; k < 2; ++k) {
        serveBook(site, shelfSampleBook(k, 3), shelfIndexPath(k), ChapterFreshness::Unsaid);
    }
    const fs::path input = scratch.path() / "books.txt";
    // A comment line, an empty line, a CR LF line end and a line of spaces surround the two
    // addresses; only the addresses may be shelved, in their order.
    writeFile(input, "# followed books\n\n" + indexUrl(0) + "\r\n   \n" + indexUrl(1) + "\n");
    // "-" makes add read its addresses from standard input, which is this file.
    const Outcome added = run({"add", "-q", "-"}, input);
    ASSERT_EQ(added.status, 0) << added.err;
    const nlohmann::json books = nlohmann::json::parse(run({"list", "--json"}).out);
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[1].at("url"), indexUrl(1));
}

TEST_F(ShelfCliTest, ChaptersTheIndexDropsStayInTheBook) {
    const SampleBook book = shelfSampleBook(0, 6);
    serveBook(site, book, shelfIndexPath(0), ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);

    SampleBook shorter = book;
    // The index now lacks the third chapter; that chapter's own page is left as it was.
    shorter.chapters.erase(shorter.chapters.begin() + 2);
    site.serve(shelfIndexPath(0),
               Page{.headers = {{"Content-Type", "text/html"}}, .body = indexPage(shorter)});
    const Outcome updated = run({"update"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_TRUE(contains(updated.out, "站点目录中少了 1 章，已保留本地副本")) << updated.out;
    // The book file is unchanged, the dropped chapter included.
    EXPECT_EQ(readFile(bookFile(book)), expectedBookFile(book));

    // The site lists a new chapter: the book is written again, the dropped one still in place.
    SampleBook grown = shorter;
    // generatedChapter(6) follows the original six, whose indexes run from 0 to 5.
    grown.chapters.push_back(generatedChapter(6));
    serveBook(site, grown, shelfIndexPath(0), ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"update"}).status, 0);
    SampleBook expected = book;
    // Expected: the original six, the dropped one still in its place, then the new chapter.
    expected.chapters.push_back(generatedChapter(6));
    EXPECT_EQ(readFile(bookFile(book)), expectedBookFile(expected));
}

TEST_F(ShelfCliTest, UnreadableIndexLeavesTheOtherBooksUpdated) {
    for (int k = 0; k < 2; ++k) {
        serveGrowingBook(site, shelfSampleBook(k, 4), shelfIndexPath(k), 1,
                         ChapterFreshness::Unsaid);
    }
    ASSERT_EQ(run({"add", indexUrl(0), indexUrl(1)}).status, 0);
    // Only the first book's index fails; the second book's index still lists one more chapter.
    site.serve(shelfIndexPath(0), Page{.status = 500});
    const Outcome updated = run({"update"});
    // The run ends with 3, yet the other book is updated: 4 + 1 = 5 chapters.
    EXPECT_EQ(updated.status, 3) << updated.err;
    EXPECT_TRUE(contains(updated.err, "无法读取目录页")) << updated.err;
    EXPECT_TRUE(contains(updated.out, "《玄黄纪2》 新增 1 章，共 5 章")) << updated.out;
    // The first book is as it was.
    EXPECT_EQ(readFile(bookFile(shelfSampleBook(0, 4))), expectedBookFile(shelfSampleBook(0, 4)));
}

TEST_F(ShelfCliTest, CheckReadsOnlyTheIndexes) {
    const SampleBook book = shelfSampleBook(0, 5);
    // Successive index reads list 5, then 7, then 9 chapters.
    serveGrowingBook(site, book, shelfIndexPath(0), 2, ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);
    const std::string before = readFile(bookFile(book));

    const Outcome checked = run({"update", "--check"});
    // --check ends with 10 when there are new chapters; its index read is the second one and sees
    // 7 = 5 + 2.
    EXPECT_EQ(checked.status, 10) << checked.err;
    EXPECT_TRUE(contains(checked.out, "目录中有 2 章新章节，共 7 章")) << checked.out;
    // Still only the add's 5 chapter requests.
    EXPECT_EQ(chapterRequests(0), 5);
    EXPECT_EQ(readFile(bookFile(book)), before);

    // The next update fetches what the check saw, and what the index lists since.
    const Outcome updated = run({"update"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    // The third index read lists 9, so the update adds 9 - 5 = 4.
    EXPECT_TRUE(contains(updated.out, "新增 4 章，共 9 章")) << updated.out;
    EXPECT_EQ(readFile(bookFile(book)), expectedBookFile(shelfSampleBook(0, 9)));
}

TEST_F(ShelfCliTest, RefreshNeverTradesATextForAPlaceholderOrAnError) {
    SampleBook book = shelfSampleBook(0, 4);
    serveBook(site, book, shelfIndexPath(0), ChapterFreshness::OneDay);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);

    // The site now has a placeholder for one chapter, an error for another, and a corrected
    // third.
    SampleBook changed = book;
    changed.chapters[0].paragraphs = {"章节内容正在手打中，请稍后访问"};
    changed.chapters[2].paragraphs.back() += "（修订）";
    serveBook(site, changed, shelfIndexPath(0), ChapterFreshness::OneDay);
    site.serve(shelfIndexPath(0) + book.chapters[1].link, Page{.status = 503});
    // --refresh asks again for every held chapter; with no retries, the chapter that answers 503
    // fails on its first try.
    const Outcome refreshed = run({"update", "--refresh", "--retries", "0"});
    EXPECT_EQ(refreshed.status, 0) << refreshed.err;
    // 4 requests from the add and 4 from the refresh.
    EXPECT_EQ(chapterRequests(0), 4 + 4);
    SampleBook expected = book;
    expected.chapters[2] = changed.chapters[2];
    // Only the revised third chapter gets its new text; the placeholder and the failed chapter
    // keep the text from the add, and the run still exits 0.
    EXPECT_EQ(readFile(bookFile(book)), expectedBookFile(expected));
}

TEST_F(ShelfCliTest, RemoveKeepsTheBookFile) {
    for (int k = 0; k < 3; ++k) {
        serveBook(site, shelfSampleBook(k, 2), shelfIndexPath(k), ChapterFreshness::Unsaid);
    }
    ASSERT_EQ(run({"add", "-q", indexUrl(0), indexUrl(1), indexUrl(2)}).status, 0);
    // One call can name books by number and by address: here the second by number and the third by
    // address.
    const Outcome removed = run({"remove", "2", indexUrl(2)});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(fs::exists(bookFile(shelfSampleBook(1, 2))));
    const nlohmann::json books = nlohmann::json::parse(run({"list", "--json"}).out);
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].at("url"), indexUrl(0));

    const Outcome unknown = run({"remove", "7"});
    // There is no book number 7 on the shelf, so the status is 2.
    EXPECT_EQ(unknown.status, 2);
    // update refuses, also with 2, an address that is no longer on the shelf.
    EXPECT_EQ(run({"update", indexUrl(1)}).status, 2);
}

// The book as Taiwan's Traditional characters give it, by the same conversion the program uses:
// its tables are checked on their own, this checks that every word of the shelved book goes
// through them.
SampleBook inTaiwansCharacters(SampleBook book) {
    const ChineseConversionOpening opening = openChineseConversion("s2tw");
    EXPECT_TRUE(opening.conversion) << opening.detail;
    // If the conversion cannot be opened, the book comes back unchanged and *opening.conversion is
    // never read; the EXPECT above has already failed the test.
    if (!opening.conversion) return book;
    const ChineseConversion& conversion = *opening.conversion;
    book.title = conversion.convert(book.title);
    book.author = conversion.convert(book.author);
    for (SampleChapter& chapter : book.chapters) {
        chapter.title = conversion.convert(chapter.title);
        for (std::string& paragraph : chapter.paragraphs) paragraph = conversion.convert(paragraph);
    }
    return book;
}

TEST_F(ShelfCliTest, AddConvertIsKeptAndEveryLaterWriteConverts) {
    constexpr int kChapters = 6;
    constexpr int kGrow = 2;
    const SampleBook sent = shelfSampleBook(0, kChapters);
    serveGrowingBook(site, sent, shelfIndexPath(0), kGrow, ChapterFreshness::Unsaid);

    const Outcome added = run({"add", "--convert", "s2tw", indexUrl(0)});
    ASSERT_EQ(added.status, 0) << added.err;
    // The file is named after the converted title, 玄黃紀1 instead of 玄黄纪1.
    const fs::path converted = scratch.path() / "玄黃紀1.txt";
    EXPECT_EQ(readFile(converted), expectedBookFile(inTaiwansCharacters(sent)));
    EXPECT_FALSE(fs::exists(bookFile(sent)));
    // The generated book's words change under s2tw; the file holds none of the Simplified ones.
    EXPECT_EQ(gbkToUtf8(readFile(converted)).find("黄"), std::string::npos);

    const Outcome updated = run({"update"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    const SampleBook grown = shelfSampleBook(0, kChapters + kGrow);
    EXPECT_EQ(readFile(converted), expectedBookFile(inTaiwansCharacters(grown)));
    // 6 + 2 = 8: the update fetched only the 2 new chapters.
    EXPECT_EQ(chapterRequests(0), kChapters + kGrow);
    EXPECT_FALSE(fs::exists(bookFile(grown)));

    const nlohmann::json listed = nlohmann::json::parse(run({"list", "--json"}).out);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["convert"], "s2tw");
    EXPECT_EQ(listed[0]["file"], converted.string());

    // The shelf keeps the chapters as the site sent them.
    ShelfStore store(shelfFile());
    const std::vector<ShelfChapter> chapters = store.chapters(store.books().front().id);
    ASSERT_EQ(chapters.size(), grown.chapters.size());
    for (std::size_t k = 0; k < chapters.size(); ++k) {
        // The stored titles are the GBK bytes of the unconverted titles.
        EXPECT_EQ(chapters[k].title, utf8ToGbk(grown.chapters[k].title));
    }
}

TEST_F(ShelfCliTest, ConvertedCharactersGbkCannotHoldAreCountedForTheirBook) {
    SampleBook sent = shelfSampleBook(0, 2);
    // U+6685 becomes U+23236 in Taiwan's characters, which GBK has no place for.
    sent.chapters[1].title = "第2章 暅";
    serveBook(site, sent, shelfIndexPath(0), ChapterFreshness::Unsaid);

    const Outcome text = run({"add", "--convert", "s2tw", indexUrl(0)});
    EXPECT_EQ(text.status, 0) << text.err;
    // GBK cannot hold the converted character; the run still succeeds and reports one such
    // character for this book, pointing to --utf8.
    EXPECT_TRUE(contains(text.err, "《玄黄纪1》 1 个字符无法以 GBK 保存，可改用 --utf8\n"))
        << text.err;

    // Adding the same address again with --utf8 also succeeds and writes the file as UTF-8.
    const Outcome utf8 = run({"add", "--convert", "s2tw", "--utf8", indexUrl(0)});
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    EXPECT_FALSE(contains(utf8.err, "GBK")) << utf8.err;
    EXPECT_TRUE(contains(readFile(scratch.path() / "玄黃紀1.txt"), "第2章 \xF0\xA3\x88\xB6"));
}

TEST_F(ShelfCliTest, UnconvertedBooksListNoConversion) {
    serveBook(site, shelfSampleBook(0, 2), shelfIndexPath(0), ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);
    const nlohmann::json listed = nlohmann::json::parse(run({"list", "--json"}).out);
    ASSERT_EQ(listed.size(), 1u);
    // Without --convert the field is still present, as null.
    EXPECT_TRUE(listed[0]["convert"].is_null()) << listed.dump();
}

TEST_F(ShelfCliTest, ConversionThatCannotBeUsedEndsBeforeAnyRequest) {
    serveBook(site, shelfSampleBook(0, 3), shelfIndexPath(0), ChapterFreshness::Unsaid);
    const Outcome unknown = run({"add", "--convert", "s2x", indexUrl(0)});
    // s2x is not a known conversion: the error lists the accepted names, and no request is made
    // and no shelf file created.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.err, "s2t, s2tw, s2twp, s2hk, t2s, tw2s, hk2s")) << unknown.err;
    EXPECT_TRUE(site.requestHeads().empty());
    EXPECT_FALSE(fs::exists(shelfFile()));

    const fs::path noData = scratch.path() / "no-data";
    fs::create_directories(noData);
    std::vector<std::string> environment = isolatedEnvironment(home());
    // The conversion data is looked for in an empty folder, so s2tw cannot be opened in these
    // runs.
    environment.push_back("ZANBO_OPENCC_DIR=" + noData.string());
    const auto runWithoutData = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), ZANBO_CLI_EXECUTABLE);
        return ChildProcess(arguments, environment, {.directory = scratch.path()})
            .finish(kRunLimit);
    };
    // add: nothing is shelved with a setting it cannot use.
    const Outcome addWithout = runWithoutData({"add", "--convert", "s2tw", indexUrl(0)});
    EXPECT_EQ(addWithout.status, 2);
    EXPECT_TRUE(contains(addWithout.err, "libopencc-data")) << addWithout.err;
    EXPECT_TRUE(site.requestHeads().empty());
    // list runs with the normal environment and finds an empty shelf.
    EXPECT_TRUE(nlohmann::json::parse(run({"list", "--json"}).out).empty());

    // update: a shelved book's conversion that cannot be opened stops the whole run.
    ASSERT_EQ(run({"add", "--convert", "s2tw", indexUrl(0)}).status, 0);
    const std::size_t requests = site.requestHeads().size();
    const Outcome updateWithout = runWithoutData({"update"});
    EXPECT_EQ(updateWithout.status, 2);
    EXPECT_TRUE(contains(updateWithout.err, "libopencc-data")) << updateWithout.err;
    // The run stops before any request.
    EXPECT_EQ(site.requestHeads().size(), requests);

    // --check writes no file: it reads the index all the same.
    const Outcome checkWithout = runWithoutData({"update", "--check"});
    EXPECT_EQ(checkWithout.status, 0) << checkWithout.err;
    // Two index reads, the add's and the check's; the status is 0 because the fixed book has no
    // new chapters.
    EXPECT_EQ(indexRequests(0), 2);
}

TEST_F(ShelfCliTest, UsageErrors) {
    const struct {
        std::vector<std::string> arguments;
    } cases[] = {
        {{"add"}},
        {{"add", "--format", "epub", "--utf8", "http://x/"}},
        {{"update", "--check", "--refresh"}},
        {{"remove"}},
        {{"list", "extra"}},
        {{"update", "--retries", "-1"}},
        {{"add", "--convert", "s2x", "http://x/"}},
        {{"update", "--convert", "s2tw"}},
    };
    for (const auto& c : cases) {
        // Only the command name is traced, so cases with the same command are told apart by the
        // error output streamed after each check.
        SCOPED_TRACE(c.arguments.front());
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_TRUE(contains(outcome.err, "用法错误")) << outcome.err;
    }
    // Nothing was made of a usage error.
    EXPECT_FALSE(fs::exists(shelfFile()));
}

}  // namespace
}  // namespace zanbo::test
