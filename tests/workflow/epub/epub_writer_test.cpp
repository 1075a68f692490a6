/*
 * Tests writeEpub by writing a book to a temporary file and reading the archive back as ZIP
 * entries. The fixture's fields form the EpubBook, so a test changes only what it checks and then
 * calls written(). written() may be called several times in one test to compare runs. The checks
 * cover the ZIP layout readers expect, package metadata and the stable identifier, navigation
 * lists, conversion and language, escaping of hostile titles, missing chapter texts, and failed
 * writes.
 */
#include "workflow/epub/epub_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

using test::ZipEntry;

// 2026-12-01T08:09:10Z.
const auto kModified = std::chrono::system_clock::time_point(std::chrono::seconds(1796112550));

// One chapter's GBK title and text, copied into the EpubBook's chapters by written().
struct SampleChapter {
    Text title;
    Text text;
};

class EpubWriterTest : public ::testing::Test {
protected:
    // Writes the book and reads it back; fails the test when either goes wrong.
    std::vector<ZipEntry> written() {
        // Built fresh from the current field values on each call; modified is passed to writeEpub
        // on its own, not inside the book.
        EpubBook book{.title = title,
                      .author = author,
                      .bookUrl = bookUrl,
                      .source = source,
                      .language = language,
                      .firstWritten = firstWritten,
                      .convert = convert};
        for (const SampleChapter& chapter : chapters) {
            book.chapters.push_back({.title = chapter.title, .text = chapter.text});
        }
        const std::filesystem::path path = directory.path() / "book.epub";
        // O_TRUNC lets a second call in the same test overwrite the earlier archive instead of
        // leaving its tail behind.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(writeEpub(book, fd, modified));
        ::close(fd);
        // The raw bytes are kept in archive so tests can also check fixed offsets in the first
        // local header.
        archive = test::readFile(path);
        auto entries = test::zipEntries(archive);
        EXPECT_TRUE(entries.has_value());
        // If parsing failed, the test has already failed; the empty list lets later checks fail
        // without crashing.
        return entries.value_or(std::vector<ZipEntry>{});
    }
    // Returns the named entry's contents, or fails the test and returns an empty string if the
    // entry is absent.
    std::string entry(const std::vector<ZipEntry>& entries, std::string_view name) {
        const auto contents = test::entryContents(entries, name);
        EXPECT_TRUE(contents.has_value()) << name;
        return contents.value_or("");
    }

    Text title = utf8ToGbk("玄黄纪");
    Text author = utf8ToGbk("洪荒客");
    Text bookUrl = "http://127.0.0.1:8080/book/2/2593/";
    std::string source = "http://127.0.0.1:8080/book/2/2593/";
    std::string language = "zh-CN";
    // Unset means the book is first written at the modified time; a test sets an earlier time to
    // get a separate dc:date.
    std::optional<std::chrono::system_clock::time_point> firstWritten;
    // Empty by default; ConversionAndLanguageReachEveryDocument installs a replacing function.
    std::function<std::string(std::string_view)> convert;
    std::chrono::system_clock::time_point modified = kModified;
    std::vector<SampleChapter> chapters = {
        {utf8ToGbk("第1章 天地"), utf8ToGbk("    天地玄黄\r\n  宇宙洪荒")},
        {utf8ToGbk("第2章 日月"), utf8ToGbk("    日月盈昃")},
        {utf8ToGbk("第3章 辰宿"), utf8ToGbk("    辰宿列张")},
    };
    test::TempDir directory;
    std::string archive;
};

// Collects capture group 1 of every match in order, so each pattern passed in must have a capture
// group.
std::vector<std::string> allMatches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

TEST_F(EpubWriterTest, MimetypeComesFirstStoredWithoutExtraField) {
    const std::vector<ZipEntry> entries = written();
    ASSERT_FALSE(entries.empty());

    // The first entry must be mimetype, stored uncompressed, holding exactly the media type.
    EXPECT_EQ(entries[0].name, "mimetype");
    EXPECT_TRUE(entries[0].stored);
    EXPECT_EQ(entries[0].contents, "application/epub+zip");
    // Readers sniff the type at a fixed offset: the local header's 30 bytes, then the name.
    EXPECT_EQ(archive.substr(26, 4), std::string("\x08\x00\x00\x00", 4)) << "name 8, no extra";
    // Because the entry is stored and has no extra field, its contents follow the 8-byte name
    // directly, so these 28 bytes are name and media type.
    EXPECT_EQ(archive.substr(30, 28), "mimetypeapplication/epub+zip");
    // No entry has extra fields in either header, and every entry except mimetype is compressed.
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(entry.localExtraFields, 0) << entry.name;
        EXPECT_EQ(entry.centralExtraFields, 0) << entry.name;
        if (entry.name != "mimetype") {
            EXPECT_FALSE(entry.stored) << entry.name;
        }
    }
}

TEST_F(EpubWriterTest, ContainerPointsAtThePackageThatListsEveryFile) {
    const std::vector<ZipEntry> entries = written();

    EXPECT_NE(entry(entries, "META-INF/container.xml")
                  .find("full-path=\"OEBPS/content.opf\" "
                        "media-type=\"application/oebps-package+xml\""),
              std::string::npos);
    // Every OEBPS file except the package, in archive order, must match the package's hrefs, so
    // the manifest lists them all in the same order with nothing extra.
    const std::string package = entry(entries, "OEBPS/content.opf");
    std::vector<std::string> inArchive;
    for (const ZipEntry& file : entries) {
        if (file.name.starts_with("OEBPS/") && file.name != "OEBPS/content.opf") {
            inArchive.push_back(file.name.substr(6));
        }
    }
    EXPECT_EQ(allMatches(package, "href=\"([^\"]+)\""), inArchive);
    // The spine reads the title page, then each chapter in order, with ids numbered from 1.
    EXPECT_EQ(allMatches(package, "<itemref idref=\"([^\"]+)\""),
              (std::vector<std::string>{"title-page", "chapter-1", "chapter-2", "chapter-3"}));
    EXPECT_NE(package.find("<spine toc=\"ncx\">"), std::string::npos);
}

TEST_F(EpubWriterTest, PackageCarriesTheBooksMetadata) {
    const std::string package = entry(written(), "OEBPS/content.opf");

    const std::vector<std::string> identifier =
        allMatches(package, "<dc:identifier id=\"book-id\">([^<]+)</dc:identifier>");
    ASSERT_EQ(identifier.size(), 1u) << package;
    // Version nibble 5 and variant digit 8 to b mark a name-based UUID, the form
    // BookIdentifierTest checks by value.
    EXPECT_TRUE(
        std::regex_match(identifier[0], std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-"
                                                   "[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << identifier[0];
    EXPECT_NE(package.find("unique-identifier=\"book-id\""), std::string::npos);
    // The GBK title and author appear in the package as UTF-8.
    EXPECT_NE(package.find("<dc:title id=\"title\">玄黄纪</dc:title>"), std::string::npos);
    EXPECT_NE(package.find("<dc:creator id=\"creator\">洪荒客</dc:creator>"), std::string::npos);
    EXPECT_NE(package.find("<dc:language>zh-CN</dc:language>"), std::string::npos);
    EXPECT_NE(package.find("<dc:source>http://127.0.0.1:8080/book/2/2593/</dc:source>"),
              std::string::npos);
    EXPECT_NE(package.find("<meta property=\"dcterms:modified\">2026-12-01T08:09:10Z</meta>"),
              std::string::npos)
        << package;

    // The same address names the same book on a later run, whatever else changed.
    const std::string first = identifier[0];
    // Changing the title and dropping a chapter keep the identifier, while changing bookUrl
    // changes it, so the identifier follows bookUrl, not the title or chapters.
    title = utf8ToGbk("玄黄纪（修订）");
    chapters.pop_back();
    EXPECT_NE(entry(written(), "OEBPS/content.opf").find(first), std::string::npos);
    bookUrl = "http://127.0.0.1:8080/book/2/2594/";
    EXPECT_EQ(entry(written(), "OEBPS/content.opf").find(first), std::string::npos);
}

TEST_F(EpubWriterTest, ReadersLibrariesFindAuthorRoleSortKeysAndDates) {
    // Thirty days before the modified time, so dc:date and dcterms:modified differ and can be
    // checked separately.
    firstWritten = kModified - std::chrono::days(30);
    const std::string package = entry(written(), "OEBPS/content.opf");

    // The sort keys are the toneless pinyin of the title and author, and the author gets the MARC
    // relator role aut.
    for (const char* line : {
             "<meta refines=\"#title\" property=\"file-as\">xuan huang ji</meta>",
             "<meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>",
             "<meta refines=\"#creator\" property=\"file-as\">hong huang ke</meta>",
             "<dc:date>2026-11-01T08:09:10Z</dc:date>",
         }) {
        EXPECT_NE(package.find(line), std::string::npos) << line << "\n" << package;
    }
    // A book first written now is dated now.
    firstWritten.reset();
    EXPECT_NE(entry(written(), "OEBPS/content.opf").find("<dc:date>2026-12-01T08:09:10Z</dc:date>"),
              std::string::npos);
    // Without an author or a source nothing refers to them.
    author.clear();
    source.clear();
    const std::string bare = entry(written(), "OEBPS/content.opf");
    EXPECT_EQ(bare.find("#creator"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("<dc:source"), std::string::npos) << bare;
}

TEST_F(EpubWriterTest, IdentifierStaysAndModifiedFollowsTheTimeOfEachExport) {
    struct Case {
        std::chrono::system_clock::duration later;
        const char* modified;
    };
    // Each case shifts the export time by an offset, and the modified stamp moves by exactly that
    // offset across days and years. The identifier from the first case stays the same.
    const Case cases[] = {
        {std::chrono::seconds(0), "2026-12-01T08:09:10Z"},
        {std::chrono::minutes(3), "2026-12-01T08:12:10Z"},
        {std::chrono::days(3), "2026-12-04T08:09:10Z"},
        {std::chrono::days(400), "2028-01-05T08:09:10Z"},
    };
    std::optional<std::string> identifier;
    for (const Case& c : cases) {
        modified = kModified + c.later;
        const std::vector<ZipEntry> entries = written();
        const std::string package = entry(entries, "OEBPS/content.opf");
        const std::vector<std::string> id =
            allMatches(package, "<dc:identifier id=\"book-id\">([^<]+)</dc:identifier>");
        const std::vector<std::string> uid =
            allMatches(entry(entries, "OEBPS/toc.ncx"), "name=\"dtb:uid\" content=\"([^\"]+)\"");
        // The NCX's dtb:uid must equal the package identifier on every run.
        ASSERT_EQ(id.size(), 1u);
        EXPECT_EQ(uid, id);
        if (!identifier) identifier = id[0];
        EXPECT_EQ(id[0], *identifier) << c.modified;
        EXPECT_EQ(allMatches(package, "<meta property=\"dcterms:modified\">([^<]+)</meta>"),
                  std::vector<std::string>{c.modified});
    }
}

TEST_F(EpubWriterTest, ConversionAndLanguageReachEveryDocument) {
    // Stands in for a Simplified to Traditional conversion.
    convert = [](std::string_view utf8) {
        std::string converted(utf8);
        for (const auto& [from, to] :
             {std::pair{"黄", "黃"}, {"录", "錄"}, {"来", "來"}, {"内", "內"}}) {
            converted = std::regex_replace(converted, std::regex(from), to);
        }
        return converted;
    };
    language = "zh-Hant-TW";
    title = utf8ToGbk("黄纪");
    author = utf8ToGbk("黄客");
    // The second chapter has no text, so its missing-content notice must come out converted as
    // well.
    chapters = {{utf8ToGbk("第1章 黄天"), utf8ToGbk("    黄地")}, {utf8ToGbk("第2章"), ""}};
    const std::vector<ZipEntry> entries = written();

    const std::string package = entry(entries, "OEBPS/content.opf");
    EXPECT_NE(package.find("<dc:title id=\"title\">黃纪</dc:title>"), std::string::npos);
    EXPECT_NE(package.find("<dc:creator id=\"creator\">黃客</dc:creator>"), std::string::npos);
    EXPECT_NE(package.find("<dc:language>zh-Hant-TW</dc:language>"), std::string::npos);
    // The language also sets xml:lang in the package and lang in the chapter pages, replacing the
    // default tag.
    EXPECT_NE(package.find("xml:lang=\"zh-Hant-TW\""), std::string::npos);
    EXPECT_NE(entry(entries, "OEBPS/nav.xhtml").find(">第1章 黃天</a>"), std::string::npos);
    EXPECT_NE(entry(entries, "OEBPS/toc.ncx").find("<text>黃纪</text>"), std::string::npos);
    const std::string page = entry(entries, "OEBPS/chapter-00001.xhtml");
    EXPECT_NE(page.find("<h1>第1章 黃天</h1>\n  <p>黃地</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("lang=\"zh-Hant-TW\""), std::string::npos) << page;
    // The book's own words follow the conversion too.
    EXPECT_NE(entry(entries, "OEBPS/nav.xhtml").find("<h1>目錄</h1>"), std::string::npos);
    EXPECT_NE(entry(entries, "OEBPS/title.xhtml").find("來源："), std::string::npos);
    EXPECT_NE(entry(entries, "OEBPS/chapter-00002.xhtml").find("本章內容缺失。"),
              std::string::npos);
    // No file in the archive may keep an unconverted character or the default language tag.
    for (const ZipEntry& file : entries) {
        for (const char* unconverted : {"黄", "录", "来", "内", "zh-CN"}) {
            EXPECT_EQ(file.contents.find(unconverted), std::string::npos)
                << file.name << " holds " << unconverted;
        }
    }
}

TEST_F(EpubWriterTest, NavAndNcxListEveryChapterByTitleInRowOrder) {
    const std::vector<ZipEntry> entries = written();
    const std::string nav = entry(entries, "OEBPS/nav.xhtml");
    const std::string ncx = entry(entries, "OEBPS/toc.ncx");
    const std::vector<std::string> titles = {"第1章 天地", "第2章 日月", "第3章 辰宿"};
    const std::vector<std::string> pages = {"chapter-00001.xhtml", "chapter-00002.xhtml",
                                            "chapter-00003.xhtml"};

    // Nav and NCX list the same titles and pages in row order, with pages numbered in five digits
    // from 00001 and playOrder counting from 1.
    EXPECT_NE(nav.find("<nav epub:type=\"toc\""), std::string::npos);
    EXPECT_EQ(allMatches(nav, "<li><a href=\"[^\"]+\">([^<]*)</a></li>"), titles);
    EXPECT_EQ(allMatches(nav, "<li><a href=\"([^\"]+)\">"), pages);
    EXPECT_EQ(allMatches(ncx, "<navLabel><text>([^<]*)</text>"), titles);
    EXPECT_EQ(allMatches(ncx, "<content src=\"([^\"]+)\""), pages);
    EXPECT_EQ(allMatches(ncx, "playOrder=\"([0-9]+)\""), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_NE(ncx.find("<docTitle><text>玄黄纪</text></docTitle>"), std::string::npos);
    // The NCX names the same book as the package.
    const std::vector<std::string> uid = allMatches(ncx, "name=\"dtb:uid\" content=\"([^\"]+)\"");
    ASSERT_EQ(uid.size(), 1u);
    EXPECT_NE(entry(entries, "OEBPS/content.opf").find(uid[0]), std::string::npos);

    const std::string page = entry(entries, "OEBPS/chapter-00001.xhtml");
    // Each CRLF line of the chapter text becomes its own paragraph right after the heading, with
    // the leading indent dropped.
    EXPECT_NE(page.find("<h1>第1章 天地</h1>\n  <p>天地玄黄</p>\n  <p>宇宙洪荒</p>\n"),
              std::string::npos)
        << page;
}

TEST_F(EpubWriterTest, HostileAndEmptyTitlesAreEscapedOrReplaced) {
    // An empty book title gets a placeholder and an empty author drops the creator; the chapter
    // titles cover markup, an empty title and control bytes.
    title = "";
    author = "";
    chapters = {{"<b>&\"'</b>", utf8ToGbk("  a & b < c")},
                {"", utf8ToGbk("  无题")},
                {"\x01\x1b[2J", utf8ToGbk("  \x02控\x7f制\x1b")}};
    const std::vector<ZipEntry> entries = written();
    const std::string package = entry(entries, "OEBPS/content.opf");
    const std::string nav = entry(entries, "OEBPS/nav.xhtml");
    const std::string ncx = entry(entries, "OEBPS/toc.ncx");

    EXPECT_NE(package.find("<dc:title id=\"title\">（无书名）</dc:title>"), std::string::npos)
        << package;
    EXPECT_EQ(package.find("<dc:creator"), std::string::npos);
    // As both lists must show them: markup escaped, the empty title replaced by a placeholder, and
    // control bytes removed so only the printable tail of the escape sequence remains.
    const std::vector<std::string> shown = {"&lt;b&gt;&amp;&quot;&apos;&lt;/b&gt;", "（无标题）",
                                            "[2J"};
    EXPECT_EQ(allMatches(nav, "<li><a href=\"[^\"]+\">([^<]*)</a></li>"), shown);
    EXPECT_EQ(allMatches(ncx, "<navLabel><text>([^<]*)</text>"), shown);
    EXPECT_NE(entry(entries, "OEBPS/chapter-00001.xhtml").find("<p>a &amp; b &lt; c</p>"),
              std::string::npos);
    EXPECT_NE(entry(entries, "OEBPS/chapter-00003.xhtml").find("<p>控制</p>"), std::string::npos);
    // No byte below 0x20 other than tab, CR or LF may appear in any entry's contents.
    for (const ZipEntry& file : entries) {
        for (const char c : file.contents) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 || c == '\n' || c == '\r' || c == '\t')
                << file.name << " holds control " << int(byte);
        }
    }
}

TEST_F(EpubWriterTest, ChapterWithoutTextGetsAPageSayingItIsMissing) {
    // Only the middle chapter loses its text; the others keep theirs, and all three stay in the
    // navigation.
    chapters[1].text.clear();
    const std::vector<ZipEntry> entries = written();

    const std::string missing = entry(entries, "OEBPS/chapter-00002.xhtml");
    EXPECT_NE(missing.find("<h1>第2章 日月</h1>"), std::string::npos);
    EXPECT_NE(missing.find("本章内容缺失。"), std::string::npos) << missing;
    EXPECT_EQ(entry(entries, "OEBPS/chapter-00003.xhtml").find("本章内容缺失"), std::string::npos);
    EXPECT_EQ(
        allMatches(entry(entries, "OEBPS/nav.xhtml"), "<li><a href=\"[^\"]+\">([^<]*)</a>").size(),
        3u);
}

TEST_F(EpubWriterTest, BookWithoutChaptersListsItsTitlePage) {
    // With no chapters, both navigation lists point at the title page, so neither is empty.
    chapters.clear();
    const std::vector<ZipEntry> entries = written();

    EXPECT_EQ(allMatches(entry(entries, "OEBPS/nav.xhtml"), "<li><a href=\"([^\"]+)\">"),
              std::vector<std::string>{"title.xhtml"});
    EXPECT_EQ(allMatches(entry(entries, "OEBPS/toc.ncx"), "<content src=\"([^\"]+)\""),
              std::vector<std::string>{"title.xhtml"});
}

TEST_F(EpubWriterTest, FileThatCannotBeWrittenFailsTheWrite) {
    // Only the title and one chapter are set and the rest keep EpubBook's defaults; writeEpub is
    // called without a time.
    const EpubBook book{.title = title, .chapters = {{.title = "t", .text = "x"}}};
    const std::filesystem::path path = directory.path() / "read-only.epub";
    test::writeFile(path, "");
    // Opened read-only, so every write to this descriptor fails, and writeEpub must return false.
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EXPECT_FALSE(writeEpub(book, readOnly));
    ::close(readOnly);

    // A full disk, as the kernel reports it.
    const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    // Where /dev/full is missing, only the full-disk half is skipped; the read-only half has
    // already run.
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(writeEpub(book, full));
    ::close(full);
}

}  // namespace
}  // namespace zanbo
