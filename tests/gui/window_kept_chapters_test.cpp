// A second run of the window on a book that has grown: the kept rows are marked from the cache
// and only the new chapters are asked of the site, in row order.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/chapter_list.h"
#include "app/main_window.h"
#include "fetch/page_fetch.h"
#include "support/gui_test_support.h"
#include "support/sample_book.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"

namespace zanbo {
namespace {

using test::childNamed;
using test::MessageBoxCloser;

// The index path the book is served under; chapter links are appended to it, and the requests are
// compared against "GET " plus this path.
constexpr char kIndexPath[] = "/book/2/2593/";

// One run of the program: a window, its session over the shared cache folder, a Preload.
class WindowRun {
public:
    // Every run opens its own session over the same cache folder, so the second run can find the
    // chapters the first one stored.
    WindowRun(const std::string& bookUrl, const std::filesystem::path& cacheFolder)
        : session_({}, FetchOptions{.cacheDirectory = cacheFolder}) {
        // Set before open(), because opening fires firstActivated, which loads the index from this
        // URL.
        book_.bookUrl = bookUrl;
        window_.setHandlers({
            .firstActivated = [this] { workflow_.loadBookIndex(); },
            .preloadClicked = [this] { workflow_.preloadChapters(); },
            .exportClicked = [] {},
        });
        window_.open();
        // Activated again because the index's message box can take the activation.
        window_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    void preload() {
        auto* button = childNamed<QPushButton>(window_, QStringLiteral("按钮1"));
        ASSERT_TRUE(button);
        // The click returns only after the Preload handler has finished, so callers can read its
        // results at once.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Column 2 holds the chapter's mark, "√" or "×" in GBK.
    Text mark(int row) const { return window_.cellText(row, 2); }
    QString toolTip(int row) const {
        auto* list = childNamed<ChapterList>(window_, QStringLiteral("超级列表框1"));
        return list->item(row, ChapterList::StatusColumn)->data(Qt::ToolTipRole).toString();
    }
    const BookState& book() const { return book_; }

private:
    FetchSession session_;
    BookState book_;
    MainWindow window_;
    // Declared last so that it is built after the book, window and session it refers to.
    BookWorkflow workflow_{book_, window_, session_, std::filesystem::temp_directory_path()};
};

TEST(WindowKeptChapters, SecondRunFetchesOnlyTheNewChaptersInRowOrder) {
    const test::WithoutProxies noProxies;
    const MessageBoxCloser closer;
    test::TempDir folder;
    test::TestSite site;
    test::SampleBook book = test::generatedBook(12, 2);
    test::serveBook(site, book, kIndexPath, test::ChapterFreshness::Unsaid);
    // The link of chapter 12, which is the first chapter added below, and so of row 12.
    const std::string placeholderLink = "1012.html";
    {
        WindowRun first(site.url(kIndexPath), folder.path());
        first.preload();
        EXPECT_EQ(first.book().chapterTexts.size(), 12u);
    }
    // Adds chapters 12 to 14, so the index now lists 15.
    for (int k = 12; k < 15; ++k) book.chapters.push_back(test::generatedChapter(k, 2));
    test::serveBook(site, book, kIndexPath, test::ChapterFreshness::Unsaid);
    // The first new chapter is not typed in yet.
    site.serve(std::string(kIndexPath) + placeholderLink,
               test::Page{.body = utf8ToGbk("<div id=\"content\">章节内容正在手打中，请稍等片刻"
                                            "<script>read2();</script></div>")});
    // Requests counted before the second run, so that only the second run's requests are compared.
    const std::size_t before = site.requestHeads().size();

    WindowRun second(site.url(kIndexPath), folder.path());
    second.preload();

    const std::vector<std::string> heads = site.requestHeads();
    std::vector<std::string> asked;
    for (std::size_t k = before; k < heads.size(); ++k) {
        // Keeps the request line up to " HTTP/", e.g. "GET /book/2/2593/1013.html".
        asked.push_back(heads[k].substr(0, heads[k].find(" HTTP/")));
    }
    const std::string get = std::string("GET ") + kIndexPath;
    // The index comes first, then only the three new chapters in row order; none of the twelve
    // cached chapters is asked for again.
    EXPECT_EQ(asked, (std::vector<std::string>{get, get + placeholderLink, get + "1013.html",
                                               get + "1014.html"}));
    for (int row = 0; row < 15; ++row) {
        // Rows 0–11 are marked from the cache and rows 13–14 from the site; row 12 gets "×"
        // because its page is the placeholder.
        EXPECT_EQ(second.mark(row), utf8ToGbk(row == 12 ? "×" : "√")) << row;
    }
    EXPECT_TRUE(second.toolTip(12).contains(QStringLiteral("placeholder")));
    // The placeholder chapter is left with empty text, while a kept chapter such as row 3 keeps
    // its full text from the cache.
    EXPECT_EQ(second.book().chapterTexts[12], "");
    EXPECT_EQ(second.book().chapterTexts[3], test::expectedChapterText(book.chapters[3]));
}

}  // namespace
}  // namespace zanbo
