// zanbo-cli --format epub against the test web site: the books it writes pass epubcheck without
// an error or a warning, and the file command knows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "support/zip_entries.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;

// The index page's path on the test site. SetUp serves the book here, and each chapter's address
// is indexUrl() followed by that chapter's link.
constexpr const char* kIndexPath = "/book/2/2593/";

// The exit status and the text of one finished command. The status stays -1 until a run fills it
// in.
struct Outcome {
    int status = -1;
    std::string output;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Tries each PATH entry in order and returns the first executable called name, or nullopt. For
// example, PATH "/usr/bin:/bin" tries "/usr/bin/epubcheck" and then "/bin/epubcheck". An unset or
// empty PATH finds nothing. An empty entry, as in "a::b", yields the bare relative name.
std::optional<fs::path> commandOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // After the last entry, find gives npos, so rest becomes empty and the loop ends. A
        // trailing colon ends it the same way.
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return std::nullopt;
}

class ZanboCliEpubTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The books folder must exist before any run, because writtenFiles iterates it and every
        // CLI run is pointed at it with -o.
        fs::create_directory(output());
        // Tests that change book serve it again before running the CLI. Without that, the site
        // would still answer with this default copy.
        test::serveBook(site, book, kIndexPath);
    }

    fs::path output() const { return scratch.path() / "books"; }
    std::string indexUrl() const { return site.url(kIndexPath); }

    // Runs a command to its end, its output and errors together.
    Outcome run(std::vector<std::string> arguments) const {
        const fs::path log = scratch.path() / "command.log";
        Outcome outcome;
        outcome.status = test::runChild(std::move(arguments), {}, log);
        // The log is read only after runChild has returned, so it holds everything the command
        // printed.
        outcome.output = test::readFile(log);
        return outcome;
    }
    // zanbo-cli with the test's own home and XDG folders and without the caller's proxies.
    Outcome runCli(const std::vector<std::string>& options) const {
        // The built executable comes first, followed by the options in their given order.
        std::vector<std::string> arguments = {ZANBO_CLI_EXECUTABLE};
        arguments.insert(arguments.end(), options.begin(), options.end());
        test::ChildProcess cli(std::move(arguments),
                               test::isolatedEnvironment(scratch.path() / "home"));
        const test::ChildOutcome finished = cli.finish();
        // Stdout is placed before stderr, so contains() finds a message from either stream. It
        // does not keep the order in which they were printed.
        return {finished.status, finished.out + finished.err};
    }
    // Files in the output folder.
    std::vector<fs::path> writtenFiles() const {
        std::vector<fs::path> files;
        // directory_iterator gives no fixed order. Every caller therefore compares against at most
        // one path or checks only the count.
        for (const auto& entry : fs::directory_iterator(output())) files.push_back(entry.path());
        return files;
    }

    // The book passes epubcheck with no message at all, and file names its type.
    void expectValidBook(const fs::path& epub) const {
        // With -b, file prints only the type, without the file name in front. The type is checked
        // before looking for epubcheck, so it is tested even when epubcheck is missing.
        const Outcome type = run({"file", "-b", epub.string()});
        EXPECT_TRUE(contains(type.output, "EPUB document")) << type.output;

        const std::optional<fs::path> epubcheck = commandOnPath("epubcheck");
        // GTEST_SKIP leaves only this helper. Every test calls the helper last, so no later checks
        // are lost.
        if (!epubcheck) GTEST_SKIP() << "epubcheck is not installed";
        // Debian's epubcheck is the jar itself, which needs the kernel's jar support to run
        // directly; java runs it anywhere.
        const bool jar = test::readFile(*epubcheck).starts_with("PK");
        std::vector<std::string> command = {epubcheck->string(), epub.string()};
        if (jar) command.insert(command.begin(), {"java", "-jar"});
        const Outcome check = run(command);
        EXPECT_EQ(check.status, 0) << check.output;
        // Besides the zero exit status, both summary lines must report no messages, so a warning
        // also fails the test.
        EXPECT_TRUE(contains(check.output, "No errors or warnings detected.")) << check.output;
        EXPECT_TRUE(contains(check.output, "0 fatals / 0 errors / 0 warnings")) << check.output;
    }

    // A generated book of 20 chapters. Tests may rename it or edit chapters and then serve it
    // again.
    test::SampleBook book = test::generatedBook(20);
    test::TestSite site;
    test::TempDir scratch;
};

TEST_F(ZanboCliEpubTest, SampleBookIsAValidEpubNamedAfterItsTitle) {
    const Outcome cli = runCli({"--format", "epub", "-o", output().string(), indexUrl()});

    EXPECT_EQ(cli.status, 0) << cli.output;
    const fs::path epub = output() / (book.title + ".epub");
    EXPECT_EQ(writtenFiles(), std::vector<fs::path>{epub});
    EXPECT_TRUE(contains(cli.output, "已写入：" + epub.string() + "\n")) << cli.output;
    const auto entries = test::zipEntries(test::readFile(epub));
    ASSERT_TRUE(entries.has_value());
    const auto nav = test::entryContents(*entries, "OEBPS/nav.xhtml");
    ASSERT_TRUE(nav.has_value());
    // Each search starts where the previous title was found, so the titles must appear in chapter
    // order. Once one title is missing, at becomes npos, and every later search also fails.
    std::size_t at = 0;
    for (const test::SampleChapter& chapter : book.chapters) {
        at = nav->find(">" + chapter.title + "</a>", at);
        EXPECT_NE(at, std::string::npos) << chapter.title;
    }
    expectValidBook(epub);
}

// Chapters 7 and 12 answer 404. With --retries 0, each is asked for only once. The run exits 1 but
// still writes the book. Chapter index 7 lands in chapter-00008.xhtml because those files are
// numbered from 1.
TEST_F(ZanboCliEpubTest, BookWithEmptyChaptersIsValidAndNamesThem) {
    site.serve(kIndexPath + book.chapters[7].link, test::Page{.status = 404});
    site.serve(kIndexPath + book.chapters[12].link, test::Page{.status = 404});
    const Outcome cli =
        runCli({"--format", "epub", "--retries", "0", "-o", output().string(), indexUrl()});

    EXPECT_EQ(cli.status, 1) << cli.output;
    // The report gives the count of empty chapters, then one indented line per chapter: its title,
    // its full address and its HTTP status.
    EXPECT_TRUE(contains(cli.output, "2章内容为空：\n  " + book.chapters[7].title + "  " +
                                         indexUrl() + book.chapters[7].link + "  HTTP 404\n"))
        << cli.output;
    const fs::path epub = output() / (book.title + ".epub");
    const auto entries = test::zipEntries(test::readFile(epub));
    ASSERT_TRUE(entries.has_value());
    const auto missing = test::entryContents(*entries, "OEBPS/chapter-00008.xhtml");
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(contains(*missing, "本章内容缺失。")) << *missing;
    expectValidBook(epub);
}

// Markup characters, quotes, an empty title, a terminal escape and control bytes in the titles and
// text must still give a book that epubcheck accepts.
TEST_F(ZanboCliEpubTest, BookWithHostileTitlesIsValid) {
    book.title = "书<&>\"'名";
    book.author = "作者 & <某>";
    book.chapters[0].title = "第1章 <&>\"' 开端";
    book.chapters[1].title = "";
    book.chapters[2].title = "第3章 \x1b[2J清屏";
    book.chapters[3].paragraphs = {"<b>粗</b> & \"引\" '号'", "\x01\x02控制字符"};
    test::serveBook(site, book, kIndexPath);
    const Outcome cli = runCli({"--format", "epub", "-o", output().string(), indexUrl()});

    EXPECT_EQ(cli.status, 0) << cli.output;
    const std::vector<fs::path> files = writtenFiles();
    ASSERT_EQ(files.size(), 1u);
    // In the file name, <, > and " each become _, while & and ' are kept.
    EXPECT_EQ(files[0].filename(), "书_&__'名.epub");
    expectValidBook(files[0]);
}

// The s2tw conversion must reach the title, the author, the navigation and the chapter text.
// Because --chapters 1-3 keeps only the first three chapters, chapter-00004.xhtml is absent.
TEST_F(ZanboCliEpubTest, ConvertedBookIsValidAndInTaiwansCharactersThroughout) {
    book.title = "台湾纪";
    book.author = "说书人";
    book.chapters[0].title = "第1章 里面";
    book.chapters[0].paragraphs = {"鼠标软件为众", "暅"};
    test::serveBook(site, book, kIndexPath);
    const Outcome cli = runCli(
        {"--format", "epub", "--convert", "s2tw", "--chapters", "1-3", "-o", output().string(),
         "http://user:secret@" + indexUrl().substr(std::string("http://").size())});

    const fs::path epub = output() / "臺灣紀.epub";
    ASSERT_EQ(writtenFiles(), std::vector<fs::path>{epub}) << cli.output;
    const auto entries = test::zipEntries(test::readFile(epub));
    ASSERT_TRUE(entries.has_value());
    const std::string package = test::entryContents(*entries, "OEBPS/content.opf").value_or("");
    EXPECT_TRUE(contains(package, "<dc:language>zh-Hant-TW</dc:language>")) << package;
    EXPECT_TRUE(contains(package, ">臺灣紀</dc:title>")) << package;
    EXPECT_TRUE(contains(package, ">說書人</dc:creator>")) << package;
    EXPECT_FALSE(contains(package, "secret")) << package;
    const std::string nav = test::entryContents(*entries, "OEBPS/nav.xhtml").value_or("");
    EXPECT_TRUE(contains(nav, ">第1章 裡面</a>")) << nav;
    const std::string page =
        test::entryContents(*entries, "OEBPS/chapter-00001.xhtml").value_or("");
    // The EPUB is UTF-8: the character GBK lacks is kept, and nothing is said of GBK.
    EXPECT_TRUE(contains(page, "<p>鼠標軟件為眾</p>\n  <p>\xF0\xA3\x88\xB6</p>")) << page;
    EXPECT_FALSE(contains(cli.output, "GBK")) << cli.output;
    EXPECT_FALSE(test::entryContents(*entries, "OEBPS/chapter-00004.xhtml").has_value());
    expectValidBook(epub);
}

TEST_F(ZanboCliEpubTest, BookFileThatCannotBeWrittenEndsWithStatus4) {
    // A directory already holding the book's name makes the final write fail.
    fs::create_directories(output() / (book.title + ".epub") / "inside");
    const Outcome cli = runCli({"--format", "epub", "-o", output().string(), indexUrl()});

    EXPECT_EQ(cli.status, 4) << cli.output;
    EXPECT_TRUE(
        contains(cli.output, "无法写入书籍文件：" + (output() / (book.title + ".epub")).string()))
        << cli.output;
    EXPECT_TRUE(fs::is_directory(output() / (book.title + ".epub") / "inside"));
    // The only entry left is that blocking directory, so nothing else was written beside it.
    EXPECT_EQ(writtenFiles().size(), 1u);
}

TEST_F(ZanboCliEpubTest, FormatOptionChoosesTheFileAndRefusesWhatItDoesNotKnow) {
    // One run per case. Each run appends -q, -o and the index address to the case's options.
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string written;  // the file's name, or empty
        std::string output;   // a part of the output
    };
    const Case cases[] = {
        {{"--format", "txt"}, 0, book.title + ".txt", ""},
        {{"--format", "pdf"}, 2, "", "--format"},
        {{"--format", "epub", "--utf8"}, 2, "", "--utf8"},
        {{"--format"}, 2, "", "--format"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-q", "-o", output().string(), indexUrl()});
        const Outcome cli = runCli(options);

        // The last option names the case in a failure message.
        EXPECT_EQ(cli.status, c.status) << c.options.back() << "\n" << cli.output;
        EXPECT_TRUE(contains(cli.output, c.output)) << cli.output;
        const std::vector<fs::path> files = writtenFiles();
        if (c.written.empty()) {
            EXPECT_TRUE(files.empty());
        } else {
            EXPECT_EQ(files, std::vector<fs::path>{output() / c.written});
            EXPECT_EQ(test::readFile(output() / c.written), test::expectedBookFile(book));
        }
        // The case's files are removed, so the next case starts with an empty folder.
        for (const fs::path& file : files) fs::remove(file);
    }
    EXPECT_TRUE(contains(runCli({"--help"}).output, "--format FORMAT"));
}

}  // namespace
}  // namespace zanbo
