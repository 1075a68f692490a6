/*
 * Tests ChapterList inside a real window that is shown on screen, using both its public calls and
 * simulated mouse clicks and key presses. The fixture builds the window before every test, so each
 * test starts with an empty list that holds the focus of an active window, and a button beside it
 * that can take the focus away. The tests check the columns and settings of the list, and that GBK
 * texts go into cells and come back byte for byte. They check that focusedRowGained fires only
 * when the user makes another row current, and how the view follows appended rows while the user
 * scrolls.
 */
#include "app/chapter_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <string>

#include "text/gbk.h"

namespace zanbo {
namespace {

// The list in a window of its own beside a button, so that it can gain and lose the focus.
class ChapterListTest : public testing::Test {
protected:
    // Lays out the list above the button, then waits for the window to become active; the focus
    // and click tests need an active window, so the test stops here if activation never comes.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        list_ = new ChapterList(&window_);
        other_ = new QPushButton(QStringLiteral("other"), &window_);
        layout->addWidget(list_);
        layout->addWidget(other_);
        window_.resize(480, 320);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    // Titles carry the row index from 0, so later checks can compare row 0 with the GBK form of
    // the title holding 0.
    void fill(int rows) {
        for (int row = 0; row < rows; ++row) {
            list_->appendRow(utf8ToGbk("第" + std::to_string(row) + "章"));
        }
    }

    // Gives the Unicode text the table item shows, unlike cellText, which gives back the stored
    // GBK bytes.
    QString shownText(int row, int column) const { return list_->item(row, column)->text(); }

    // Centre of a cell in viewport coordinates, which is the frame the mouse helpers click in.
    QPoint rowCentre(int row, int column = 0) const {
        return list_->visualRect(list_->model()->index(row, column)).center();
    }

    // Clicks go to the viewport rather than the list, because the viewport is the widget that
    // receives mouse events over the cells.
    void clickRow(int row, int column = 0, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, modifiers, rowCentre(row, column));
    }

    QWidget window_;
    ChapterList* list_ = nullptr;
    QPushButton* other_ = nullptr;
};

TEST_F(ChapterListTest, HasItsThreeColumnsWithHeadersAndWidths) {
    struct ColumnCase {
        const char* header;
        int width;
    };
    // Expected header text and pixel width for the title, link and status columns, in column
    // order.
    const ColumnCase columns[] = {{"章节名称", 170}, {"章节链接", 120}, {"状态", 50}};
    ASSERT_EQ(list_->columnCount(), 3);
    for (int column = 0; column < 3; ++column) {
        const QTableWidgetItem* header = list_->horizontalHeaderItem(column);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text(), QString::fromUtf8(columns[column].header));
        EXPECT_EQ(list_->columnWidth(column), columns[column].width);
        // Only the horizontal part of the alignment is compared, so a vertical flag on the header
        // does not fail the check.
        EXPECT_EQ(Qt::Alignment(header->textAlignment()) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    }
    EXPECT_EQ(list_->rowCount(), 0);
    // -1 means that no row is selected.
    EXPECT_EQ(list_->selectedRow(), -1);
}

TEST_F(ChapterListTest, IsSetUpAsAPlainReportList) {
    // The list must select whole rows one at a time, allow no editing or sorting, and leave Tab to
    // move between widgets; its header must ignore clicks and keep its sections in place.
    EXPECT_TRUE(list_->showGrid());
    EXPECT_EQ(list_->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list_->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list_->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list_->isSortingEnabled());
    EXPECT_FALSE(list_->tabKeyNavigation());
    EXPECT_FALSE(list_->verticalHeader()->isVisible());
    EXPECT_TRUE(list_->horizontalHeader()->isVisible());
    EXPECT_FALSE(list_->horizontalHeader()->sectionsClickable());
    EXPECT_FALSE(list_->horizontalHeader()->sectionsMovable());
    EXPECT_EQ(list_->frameShadow(), QFrame::Sunken);
}

TEST_F(ChapterListTest, RowsAreAppendedWithEmptyLinkAndStatusAndCellsReadBackWhole) {
    const Text title = utf8ToGbk("第一章");
    // appendRow returns the index of the new row, counting from 0, and an empty title still adds a
    // row.
    EXPECT_EQ(list_->appendRow(title), 0);
    EXPECT_EQ(list_->appendRow(Text()), 1);
    EXPECT_EQ(list_->rowCount(), 2);
    EXPECT_EQ(list_->cellText(0, ChapterList::TitleColumn), title);
    EXPECT_EQ(shownText(0, ChapterList::TitleColumn), QStringLiteral("第一章"));
    EXPECT_EQ(list_->cellText(0, ChapterList::LinkColumn), Text());
    EXPECT_EQ(list_->cellText(0, ChapterList::StatusColumn), Text());
    EXPECT_EQ(list_->cellText(1, ChapterList::TitleColumn), Text());

    Text longTitle;
    // A title of 100,000 copies of one character checks that long texts are stored and shown
    // without being cut.
    for (int i = 0; i < 100'000; ++i) longTitle += utf8ToGbk("字");
    EXPECT_TRUE(list_->setCellText(1, ChapterList::TitleColumn, longTitle));
    EXPECT_EQ(list_->cellText(1, ChapterList::TitleColumn), longTitle);
    // The shown text must hold exactly one character for each of the 100,000 copies.
    EXPECT_EQ(shownText(1, ChapterList::TitleColumn), QString(100'000, QChar(0x5b57)));
    EXPECT_TRUE(list_->setCellText(0, ChapterList::StatusColumn, utf8ToGbk("√")));
    EXPECT_EQ(shownText(0, ChapterList::StatusColumn), QStringLiteral("√"));
    // Writing an empty text clears a cell that held text.
    EXPECT_TRUE(list_->setCellText(0, ChapterList::StatusColumn, Text()));
    EXPECT_EQ(list_->cellText(0, ChapterList::StatusColumn), Text());
    EXPECT_EQ(shownText(0, ChapterList::StatusColumn), QString());
}

// Bytes that form no GBK character are shown as U+FFFD but kept as given: a link read back
// changed would be fetched at another address, and a title would be exported changed.
TEST_F(ChapterListTest, TextsThatAreNotValidGbkComeBackByteForByte) {
    const Text texts[] = {
        Text("\x80\x2f\x78"),  // 0x80 alone, then "/x"
        Text("\x81\x0a"
             "abc"),                   // a lead byte before a line feed
        Text("abc\x81"),               // a lead byte at the end
        Text("\xff\xfe\xa1"),          // bytes no table maps
        Text("a\0b", 3),               // NUL inside
        Text("12\x81\x30.html"),       // a four-byte sequence cut short
        utf8ToGbk("第一章") + "\xfe",  // valid text, then a stray byte
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // Each text passes through a title cell via appendRow and through a link cell via
        // setCellText, and both must read back equal to the bytes given.
        const int row = list_->appendRow(text);
        ASSERT_GE(row, 0);
        EXPECT_EQ(list_->cellText(row, ChapterList::TitleColumn), text);
        EXPECT_TRUE(list_->setCellText(row, ChapterList::LinkColumn, text));
        EXPECT_EQ(list_->cellText(row, ChapterList::LinkColumn), text);
        // The shown text must match what gbkToUtf8 makes of the same bytes, so the list and the
        // converter agree on how bytes that are not valid GBK appear.
        EXPECT_EQ(shownText(row, ChapterList::LinkColumn), QString::fromStdString(gbkToUtf8(text)));
    }
}

TEST_F(ChapterListTest, MissingCellsChangeNothingAndReadEmpty) {
    fill(2);
    // Each point is (row, column) in a list of two rows and three columns: row 2 is one past the
    // last row, column 3 is one past the status column, and the other two are negative.
    const QPoint missing[] = {{2, 0}, {-1, 0}, {0, 3}, {0, -1}};
    for (const QPoint& cell : missing) {
        EXPECT_FALSE(list_->setCellText(cell.x(), cell.y(), "x"));
        EXPECT_EQ(list_->cellText(cell.x(), cell.y()), Text());
    }
    // The failed writes added no rows and left the existing titles alone.
    EXPECT_EQ(list_->rowCount(), 2);
    EXPECT_EQ(list_->cellText(0, 0), utf8ToGbk("第0章"));
    EXPECT_EQ(list_->cellText(1, 0), utf8ToGbk("第1章"));
}

TEST_F(ChapterListTest, ClickingRaisesTheEventOnlyWhenAnotherRowGainsTheFocus) {
    fill(3);
    QSignalSpy gained(list_, &ChapterList::focusedRowGained);
    clickRow(1);
    EXPECT_EQ(gained.count(), 1);
    EXPECT_EQ(list_->selectedRow(), 1);
    // Clicking the current row again, even in another column, raises nothing more, because the row
    // that holds the focus does not change.
    clickRow(1);
    clickRow(1, ChapterList::StatusColumn);
    EXPECT_EQ(gained.count(), 1);
    clickRow(2);
    EXPECT_EQ(gained.count(), 2);
    EXPECT_EQ(list_->selectedRow(), 2);
}

// Tab into a list with rows but no current row, then click the first row: the click is what
// makes it the focused row, so it raises the event, and the Tab raised none.
TEST_F(ChapterListTest, FirstClickOnRowZeroAfterTabbingInRaisesTheEvent) {
    fill(3);
    other_->setFocus();
    QSignalSpy gained(list_, &ChapterList::focusedRowGained);
    // Shift+Tab moves backward from the button, which was added after the list, so the focus lands
    // on the list without any row becoming current.
    QTest::keyClick(other_, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(list_->hasFocus());
    EXPECT_EQ(gained.count(), 0);
    EXPECT_EQ(list_->selectedRow(), -1);

    clickRow(0);
    EXPECT_EQ(gained.count(), 1);
    EXPECT_EQ(list_->selectedRow(), 0);
    EXPECT_EQ(list_->currentRow(), 0);

    // Leaving and coming back keeps row 0 current: nothing new gains the focus.
    other_->setFocus();
    QTest::keyClick(other_, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(list_->hasFocus());
    EXPECT_EQ(gained.count(), 1);
    EXPECT_EQ(list_->currentRow(), 0);
}

TEST_F(ChapterListTest, FirstArrowKeyAfterTabbingInFocusesAndSelectsRowZero) {
    fill(3);
    other_->setFocus();
    QTest::keyClick(other_, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(list_->hasFocus());
    QSignalSpy gained(list_, &ChapterList::focusedRowGained);
    // With no current row, the first Down press makes row 0 current and selected, not row 1, and
    // raises one event.
    QTest::keyClick(list_, Qt::Key_Down);
    EXPECT_EQ(gained.count(), 1);
    EXPECT_EQ(list_->selectedRow(), 0);
}

TEST_F(ChapterListTest, FollowsRowsUntilTheUserScrollsAwayAndAgainOnceTheyScrollBack) {
    fill(200);
    QScrollBar& scroll = *list_->verticalScrollBar();
    // A row counts as in view when its rectangle overlaps the viewport at all, even in part.
    const auto inView = [&](int row) {
        return list_->viewport()->rect().intersects(
            list_->visualRect(list_->model()->index(row, 0)));
    };
    list_->startFollowing();
    for (int row = 0; row < 60; ++row) list_->followRow(row);
    EXPECT_TRUE(inView(59));
    // Row 59 could only come into view by scrolling, so the scroll bar has left 0.
    EXPECT_GT(scroll.value(), 0);

    // The user scrolls back to the top: the next rows leave the view alone.
    scroll.setValue(0);
    for (int row = 60; row < 80; ++row) list_->followRow(row);
    // The view no longer shows the followed rows, so following stops: the scroll bar stays at the
    // top and row 79 stays out of view.
    EXPECT_EQ(scroll.value(), 0);
    EXPECT_FALSE(inView(79));

    // Back at the row being followed, the view follows again.
    list_->scrollTo(list_->model()->index(79, 0));
    for (int row = 80; row < 120; ++row) list_->followRow(row);
    EXPECT_TRUE(inView(119));

    // A new run follows from wherever the view is.
    scroll.setValue(0);
    // startFollowing begins a new run, so the view follows again even though the user had scrolled
    // away.
    list_->startFollowing();
    list_->followRow(150);
    EXPECT_TRUE(inView(150));

    // Rows that do not exist change nothing.
    const int before = scroll.value();
    // Row 200 is one past the last of the 200 rows, and -1 is negative.
    list_->followRow(200);
    list_->followRow(-1);
    EXPECT_EQ(scroll.value(), before);
}

TEST_F(ChapterListTest, ArrowKeysMoveFocusAndSelectionTogether) {
    fill(3);
    clickRow(0);
    QSignalSpy gained(list_, &ChapterList::focusedRowGained);
    QTest::keyClick(list_, Qt::Key_Down);
    EXPECT_EQ(gained.count(), 1);
    EXPECT_EQ(list_->selectedRow(), 1);
    QTest::keyClick(list_, Qt::Key_Down);
    QTest::keyClick(list_, Qt::Key_Up);
    // Down and then Up each move the current row, so they raise two more events and end on row 1
    // again.
    EXPECT_EQ(gained.count(), 3);
    EXPECT_EQ(list_->selectedRow(), 1);
    // Past the last row nothing moves.
    QTest::keyClick(list_, Qt::Key_End);
    QTest::keyClick(list_, Qt::Key_Down);
    // End moves to row 2 and raises one event; the Down after it stays on row 2 and raises none,
    // so the count is 4.
    EXPECT_EQ(gained.count(), 4);
    EXPECT_EQ(list_->selectedRow(), 2);
}

TEST_F(ChapterListTest, DeselectingTheFocusedRowRaisesNothing) {
    fill(2);
    clickRow(0);
    QSignalSpy gained(list_, &ChapterList::focusedRowGained);
    // A Ctrl-click on the selected row clears the selection; no row gains the focus, so no event
    // is raised.
    clickRow(0, 0, Qt::ControlModifier);
    EXPECT_EQ(list_->selectedRow(), -1);
    EXPECT_EQ(gained.count(), 0);
}

TEST_F(ChapterListTest, OwnOperationsMoveNeitherFocusNorSelection) {
    list_->setFocus();
    QSignalSpy gained(list_, &ChapterList::focusedRowGained);
    // Rows arriving in a focused, empty list.
    fill(2);
    EXPECT_EQ(list_->currentRow(), -1);
    EXPECT_EQ(list_->selectedRow(), -1);

    clickRow(1);
    ASSERT_EQ(gained.count(), 1);
    // Appending a row and writing cells, including on the new row 2, must not move the current row
    // or raise events; processEvents lets any queued signal arrive before the count is read.
    list_->appendRow("new");
    list_->setCellText(1, ChapterList::LinkColumn, "1.html");
    list_->setCellText(2, ChapterList::StatusColumn, utf8ToGbk("√"));
    QApplication::processEvents();
    EXPECT_EQ(gained.count(), 1);
    EXPECT_EQ(list_->currentRow(), 1);
    EXPECT_EQ(list_->selectedRow(), 1);
}

TEST_F(ChapterListTest, ClickingTheHeaderDoesNothing) {
    fill(3);
    // Row 0's title is set to "z" so the test can see afterwards that a click on the header sorted
    // or changed nothing.
    list_->setCellText(0, 0, "z");
    QSignalSpy gained(list_, &ChapterList::focusedRowGained);
    QHeaderView* header = list_->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    EXPECT_EQ(gained.count(), 0);
    EXPECT_EQ(list_->selectedRow(), -1);
    EXPECT_EQ(list_->cellText(0, 0), "z");
}

TEST_F(ChapterListTest, TheSelectionShowsOnlyWhileTheListHasTheFocus) {
    fill(2);
    clickRow(0);
    ASSERT_TRUE(list_->hasFocus());
    // The middle of row 0's empty status cell.
    const QPoint probe = list_->viewport()->mapTo(list_, rowCentre(0, 2));
    const QColor focused = list_->grab().toImage().pixelColor(probe);
    // While the list has the focus, the empty cell of the selected row is drawn in a colour other
    // than white.
    EXPECT_NE(focused, QColor(Qt::white));

    other_->setFocus();
    // Waits until the list has lost the focus before grabbing again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list_->hasFocus(); }));
    EXPECT_EQ(list_->selectedRow(), 0);
    // The row stays selected, but without the focus its cell is drawn white like an unselected
    // one.
    EXPECT_EQ(list_->grab().toImage().pixelColor(probe), QColor(Qt::white));
}

}  // namespace
}  // namespace zanbo
