/*
 * Builds sample books of deterministic pseudo-random text and renders them as GBK index and
 * chapter pages in one site template. It also gives the chapter text and book file expected back
 * from those pages, and registers the pages as routes on a TestSite. A chapter's text depends only
 * on its index and its paragraph count, so chapters added later by serveGrowingBook match those
 * generatedBook would make.
 */
#include "support/sample_book.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "text/gbk.h"

namespace zanbo::test {
namespace {

// 32 entries, some of them two characters long, so sentence lengths count entries, not characters.
const char* const kSyllables[] = {"天", "地", "玄", "黄", "宇", "宙", "洪", "荒", "日", "月", "盈",
                                  "昃", "辰", "宿", "列", "张", "寒", "来", "暑", "往", "秋", "收",
                                  "冬", "藏", "——", "……", "“",  "”",  "·",  "，", "。", "！"};

std::string sentence(unsigned seed, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        // A linear congruential step in unsigned arithmetic, which wraps modulo 2^32. For seed 0
        // the first step gives 12345; 12345 >> 8 is 48, and 48 % 32 picks entry 16.
        seed = seed * 1103515245u + 12345u;
        text += kSyllables[(seed >> 8) % std::size(kSyllables)];
    }
    return text;
}

}  // namespace

SampleChapter generatedChapter(int index, int paragraphsPerChapter) {
    SampleChapter chapter;
    // Index 0 gives a title beginning "第1章 " and the link "1000.html".
    chapter.title =
        "第" + std::to_string(index + 1) + "章 " + sentence(static_cast<unsigned>(index), 4);
    chapter.link = std::to_string(1000 + index) + ".html";
    for (int p = 0; p < paragraphsPerChapter; ++p) {
        // Paragraph lengths follow 40 + (p*7)%30 entries: 40, 47, 54, 61, 68 and 45 for the
        // default six paragraphs.
        chapter.paragraphs.push_back(
            sentence(static_cast<unsigned>(index * 100 + p), 40 + (p * 7) % 30));
    }
    return chapter;
}

SampleBook generatedBook(int chapterCount, int paragraphsPerChapter) {
    SampleBook book{"玄黄纪", "洪荒客", {}};
    for (int i = 0; i < chapterCount; ++i) {
        book.chapters.push_back(generatedChapter(i, paragraphsPerChapter));
    }
    return book;
}

Text indexPage(const SampleBook& book) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=gbk\" /><title>" +
        book.title +
        "最新章节</title></head>\n<body><div id=\"maininfo\"><div id=\"info\">"
        "<h1>" +
        book.title + "</h1>\n<p>作&nbsp;&nbsp;&nbsp;&nbsp;者：" + book.author +
        "</p>\n<p>最后更新：2026-12-01</p></div></div>\n<div id=\"list\"><dl>\n"
        "<!--[这里可以写章节头部Html]-->\n";
    for (const SampleChapter& chapter : book.chapters) {
        page += "<dd><a href=\"" + chapter.link + "\">" + chapter.title + "</a></dd>\n";
    }
    page += "<!--[这里可以写章节尾部Html]-->\n</dl></div></body></html>\n";
    // The page is built in UTF-8 and converted as a whole, so its bytes match the charset the meta
    // tag declares.
    return utf8ToGbk(page);
}

Text chapterPage(const SampleBook& book, const SampleChapter& chapter) {
    std::string page = "<!DOCTYPE html>\n<html><head><title>" + chapter.title + "_" + book.title +
                       "</title></head>\n<body><div class=\"bookname\"><h1>" + chapter.title +
                       "</h1></div>\n<div id=\"content\">";
    for (const std::string& paragraph : chapter.paragraphs) {
        page += "&nbsp;&nbsp;&nbsp;&nbsp;" + paragraph + "<br />\n<br />\n";
    }
    page += "<script>read2();</script></div>\n</body></html>\n";
    return utf8ToGbk(page);
}

Text expectedChapterText(const SampleChapter& chapter) {
    std::string text;
    for (std::size_t p = 0; p < chapter.paragraphs.size(); ++p) {
        // The first paragraph gets four spaces and each later one a CRLF and two spaces, with
        // nothing after the last.
        text += (p == 0 ? "    " : "\r\n  ") + chapter.paragraphs[p];
    }
    return utf8ToGbk(text);
}

Text expectedBookFile(const SampleBook& book) {
    Text file;
    for (const SampleChapter& chapter : book.chapters) {
        // Each chapter is preceded by three CRLFs, its title, and three more CRLFs.
        file += "\r\n\r\n\r\n" + utf8ToGbk(chapter.title) + "\r\n\r\n\r\n" +
                expectedChapterText(chapter);
    }
    return file;
}

namespace {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

const HeaderLines kHtml = {{"Content-Type", "text/html"}};

// Chapters rarely change once written; the index grows with every new one.
HeaderLines chapterHeaders(ChapterFreshness freshness) {
    HeaderLines headers = kHtml;
    // Unsaid leaves only the Content-Type line, with no charset and no caching header.
    if (freshness == ChapterFreshness::OneDay) {
        headers.emplace_back("Cache-Control", "max-age=86400");
    }
    return headers;
}

void serveChapter(TestSite& site, const SampleBook& book, const SampleChapter& chapter,
                  const std::string& indexPath, ChapterFreshness freshness) {
    site.serve(indexPath + chapter.link,
               Page{.headers = chapterHeaders(freshness), .body = chapterPage(book, chapter)});
}

}  // namespace

void serveBook(TestSite& site, const SampleBook& book, const std::string& indexPath,
               ChapterFreshness freshness) {
    site.serve(indexPath, Page{.headers = kHtml, .body = indexPage(book)});
    for (const SampleChapter& chapter : book.chapters) {
        serveChapter(site, book, chapter, indexPath, freshness);
    }
}

void serveGrowingBook(TestSite& site, const SampleBook& book, const std::string& indexPath,
                      int grow, ChapterFreshness freshness) {
    // Registers the static pages first, so routes for the starting chapters come from serveBook,
    // then gives indexPath a handler.
    serveBook(site, book, indexPath, freshness);
    struct Growing {
        std::mutex mutex;
        SampleBook book;
    };
    // Shared so that every copy of the handler works on one book and one mutex, which serializes
    // concurrent index requests.
    auto growing = std::make_shared<Growing>();
    growing->book = book;
    // The site outlives its routes, and a route may add others while it answers.
    site.serve(indexPath, [&site, growing, indexPath, grow, freshness](const std::string&) {
        std::lock_guard lock(growing->mutex);
        SampleBook& current = growing->book;
        // Rendered before chapters are added, so this response lists the old set. A three-chapter
        // book with grow 2 answers with three chapters, adds chapters 3 and 4 (1003.html and
        // 1004.html), and lists five the next time.
        Page index{.headers = kHtml, .body = indexPage(current)};
        for (int added = 0; added < grow; ++added) {
            current.chapters.push_back(generatedChapter(static_cast<int>(current.chapters.size())));
            serveChapter(site, current, current.chapters.back(), indexPath, freshness);
        }
        return index;
    });
}

int paragraphsForPageSize(std::size_t pageBytes) {
    const SampleBook probe = generatedBook(1, 100);
    // The size of a page with 100 paragraphs, used as a linear scale. If it were 40000 bytes, a
    // pageBytes of 8000 would give 8000 * 100 / 40000 = 20 paragraphs; results below one become
    // one.
    const std::size_t perHundred = chapterPage(probe, probe.chapters[0]).size();
    return std::max(1, static_cast<int>(pageBytes * 100 / perHundred));
}

}  // namespace zanbo::test
