// The real workflow in a real window: what the user sees and can do while a Preload runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/chapter_list.h"
#include "app/main_window.h"
#include "app/window_geometry.h"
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

// The real workflow in the window against a local site that answers each chapter late, as a
// slow site would, so that the user can act while a Preload runs.
class PreloadInWindowTest : public ::testing::Test {
protected:
    static constexpr char kIndexPath[] = "/book/2/2593/";

    void serveSlowBook(const test::SampleBook& book, std::chrono::milliseconds delay) {
        test::serveBook(site_, book, kIndexPath);
        for (const test::SampleChapter& chapter : book.chapters) {
            site_.serve(kIndexPath + chapter.link,
                        test::Page{.headers = {{"Content-Type", "text/html"}},
                                   .body = test::chapterPage(book, chapter),
                                   .delay = delay});
        }
    }

    void open() {
        book_.bookUrl = site_.url(kIndexPath);
        window_.setHandlers({
            .firstActivated = [this] { workflow_.loadBookIndex(); },
            .preloadClicked =
                [this] {
                    ++preloadClicked_;
                    workflow_.preloadChapters();
                },
            .exportClicked = [this] { ++exportClicked_; },
        });
        window_.open();
        // The index's message box took the activation.
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        list_ = childNamed<ChapterList>(window_, QStringLiteral("超级列表框1"));
        preload_ = childNamed<QPushButton>(window_, QStringLiteral("按钮1"));
        ASSERT_TRUE(list_ && preload_);
    }

    bool isInView(int row) const {
        return list_->viewport()->rect().intersects(
            list_->visualRect(list_->model()->index(row, 0)));
    }
    bool isPreloaded(int row) const { return !window_.cellText(row, 2).empty(); }

    const test::WithoutProxies noProxies_;
    test::TestSite site_;
    FetchSession session_{std::filesystem::path()};
    BookState book_;
    MainWindow window_;
    BookWorkflow workflow_{book_, window_, session_, std::filesystem::temp_directory_path()};
    const MessageBoxCloser closer_;
    ChapterList* list_ = nullptr;
    QPushButton* preload_ = nullptr;
    int preloadClicked_ = 0;
    int exportClicked_ = 0;
};

TEST_F(PreloadInWindowTest, TheListFollowsTheFetchedRowOnlyWhileTheUserLetsIt) {
    constexpr int kChapters = 60;
    serveSlowBook(test::generatedBook(kChapters, 1), std::chrono::milliseconds(30));
    open();
    ASSERT_EQ(window_.rowCount(), kChapters);
    QScrollBar& scroll = *list_->verticalScrollBar();

    // The user, watching the list while the Preload runs: once it has followed a screenful of
    // rows, they scroll back to the top; a while later they scroll back to the row being fetched.
    enum class Phase { Following, AwayAtTheTop, BackAtTheFetchedRow } phase = Phase::Following;
    bool followedBeforeScrollingAway = false;
    bool pulledBack = false;
    QTimer user;
    user.setInterval(2);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (phase == Phase::Following && isPreloaded(25)) {
            followedBeforeScrollingAway = scroll.value() > 0 && isInView(25);
            scroll.setValue(0);
            phase = Phase::AwayAtTheTop;
        } else if (phase == Phase::AwayAtTheTop) {
            pulledBack = pulledBack || scroll.value() != 0;
            if (isPreloaded(40)) {
                int fetched = 41;
                while (fetched < kChapters - 1 && isPreloaded(fetched)) ++fetched;
                list_->scrollTo(list_->model()->index(fetched, 0));
                phase = Phase::BackAtTheFetchedRow;
            }
        }
    });
    user.start();
    QTest::mouseClick(preload_, Qt::LeftButton);
    user.stop();

    EXPECT_EQ(preloadClicked_, 1);
    EXPECT_TRUE(followedBeforeScrollingAway);
    EXPECT_EQ(phase, Phase::BackAtTheFetchedRow);
    EXPECT_FALSE(pulledBack);
    EXPECT_TRUE(isInView(kChapters - 1));
    for (int row = 0; row < kChapters; ++row) EXPECT_TRUE(isPreloaded(row)) << row;
}

TEST_F(PreloadInWindowTest, SpaceOnPreloadLeavesTheFocusOnItForTheNextSpace) {
    serveSlowBook(test::generatedBook(4, 1), std::chrono::milliseconds(20));
    open();
    preload_->setFocus();
    QWidget* focusWhileRunning = nullptr;
    QTimer::singleShot(0, &window_, [&] { focusWhileRunning = QApplication::focusWidget(); });
    QTest::keyClick(preload_, Qt::Key_Space);
    EXPECT_EQ(preloadClicked_, 1);
    // Disabled while it runs, the button could not keep the focus.
    EXPECT_NE(focusWhileRunning, preload_);
    EXPECT_TRUE(preload_->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), preload_);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(preloadClicked_, 2);
    EXPECT_EQ(exportClicked_, 0);
}

TEST_F(PreloadInWindowTest, FocusTheUserMovedDuringAPreloadStaysWhereTheyPutIt) {
    serveSlowBook(test::generatedBook(4, 1), std::chrono::milliseconds(20));
    open();
    preload_->setFocus();
    QTimer::singleShot(0, &window_, [&] {
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list_->visualRect(list_->model()->index(3, 0)).center());
    });
    QTest::keyClick(preload_, Qt::Key_Space);
    EXPECT_EQ(preloadClicked_, 1);
    EXPECT_EQ(QApplication::focusWidget(), list_);
}

// Links and titles that are not valid GBK reach the server and the book as they stood in the
// index page.
TEST_F(PreloadInWindowTest, LinksThatAreNotValidGbkAreFetchedAsGiven) {
    test::SampleBook book = test::generatedBook(2, 1);
    const std::string links[] = {"\x80\xff.html", "\xfe\x81\x30.html"};
    const std::string titles[] = {"\x80 one", "two \xff\xff"};
    Text index = test::indexPage(book);
    for (std::size_t k = 0; k < 2; ++k) {
        // Swapped into the page after it has become GBK, so that no conversion touches them.
        const auto swap = [&index](const std::string& from, const std::string& to) {
            index.replace(index.find(from), from.size(), to);
        };
        swap("\"" + book.chapters[k].link + "\"", "\"" + links[k] + "\"");
        swap(utf8ToGbk(book.chapters[k].title) + "</a>", titles[k] + "</a>");
        site_.serve(kIndexPath + links[k],
                    test::Page{.headers = {{"Content-Type", "text/html"}},
                               .body = test::chapterPage(book, book.chapters[k])});
    }
    site_.serve(kIndexPath, test::Page{.headers = {{"Content-Type", "text/html"}}, .body = index});
    open();
    ASSERT_EQ(window_.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(window_.cellText(row, 0), titles[row]);
        EXPECT_EQ(window_.cellText(row, 1), links[row]);
    }
    QTest::mouseClick(preload_, Qt::LeftButton);
    ASSERT_EQ(book_.chapterTexts.size(), 2u);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(window_.cellText(row, 2), utf8ToGbk("√")) << row;
        EXPECT_EQ(book_.chapterTexts[static_cast<std::size_t>(row)],
                  test::expectedChapterText(book.chapters[static_cast<std::size_t>(row)]));
    }
}

// A failed chapter's mark stays "×"; resting the pointer on it tells why, as the list's tooltip
// shows it.
TEST_F(PreloadInWindowTest, AFailedMarkSaysWhyInItsToolTip) {
    const test::SampleBook book = test::generatedBook(3, 1);
    serveSlowBook(book, std::chrono::milliseconds(0));
    site_.serve(kIndexPath + book.chapters[1].link, test::Page{.status = 404, .body = "gone"});
    site_.serve(kIndexPath + book.chapters[2].link,
                test::Page{.headers = {{"Content-Type", "text/html"}}, .body = "<p>busy</p>"});
    open();
    QTest::mouseClick(preload_, Qt::LeftButton);
    const auto toolTip = [&](int row) {
        return list_->item(row, ChapterList::StatusColumn)->data(Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(window_.cellText(1, 2), utf8ToGbk("×"));
    EXPECT_EQ(toolTip(0), QString());
    EXPECT_EQ(toolTip(1), QStringLiteral("HTTP 404"));
    EXPECT_EQ(toolTip(2), QStringLiteral("页面中没有章节正文 (no chapter text)"));
}

}  // namespace
}  // namespace zanbo
