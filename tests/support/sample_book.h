#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/test_site.h"
#include "text/text.h"

namespace zanbo::test {

// A book as the site would serve it; titles and paragraphs are UTF-8, links relative.
struct SampleChapter {
    std::string title;
    std::string link;
    std::vector<std::string> paragraphs;
};

struct SampleBook {
    std::string title;
    std::string author;
    std::vector<SampleChapter> chapters;
};

// A generated book of that many chapters, each a few paragraphs of Chinese text.
SampleBook generatedBook(int chapterCount, int paragraphsPerChapter = 6);
// Chapter number index (from 0) of every generated book.
SampleChapter generatedChapter(int index, int paragraphsPerChapter = 6);
// Paragraphs per chapter that make a chapter page of about pageBytes.
int paragraphsForPageSize(std::size_t pageBytes);

// The index page in the site's template, as GBK.
Text indexPage(const SampleBook& book);
// A chapter page in the site's template, as GBK: paragraphs indented with four no-break
// spaces and separated by two line breaks.
Text chapterPage(const SampleBook& book, const SampleChapter& chapter);
// What the program keeps of that chapter page: the text with its indents collapsed.
Text expectedChapterText(const SampleChapter& chapter);
// The whole book file that exporting the book gives when every chapter arrived.
Text expectedBookFile(const SampleBook& book);

// What chapter pages say of their freshness.
enum class ChapterFreshness { OneDay, Unsaid };

// Serves the index page at indexPath (ending in "/") and each chapter page at indexPath
// followed by its link, all as GBK without a character set in the Content-Type. Chapter pages
// say they stay fresh for a day (Cache-Control: max-age=86400) unless told otherwise, as many
// novel sites send none; the index says nothing.
void serveBook(TestSite& site, const SampleBook& book, const std::string& indexPath,
               ChapterFreshness freshness = ChapterFreshness::OneDay);

// As serveBook, for a book that gets grow new generated chapters each time its index is asked
// for, after the index has been sent: the next request for it lists them.
void serveGrowingBook(TestSite& site, const SampleBook& book, const std::string& indexPath,
                      int grow, ChapterFreshness freshness);

}  // namespace zanbo::test
