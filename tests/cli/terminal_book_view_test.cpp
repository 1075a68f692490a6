#include "cli/terminal_book_view.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zanbo {
namespace {

struct Seen {
    std::vector<std::pair<int, Text>> started;
    std::vector<int> finished;
};

TerminalBookView::Hooks recording(Seen& seen) {
    return {
        .chapterStarted = [&seen](int row,
                                  const Text& title) { seen.started.emplace_back(row, title); },
        .chapterFinished = [&seen](int row) { seen.finished.push_back(row); },
    };
}

TEST(TerminalBookViewTest, KeepsTheListAndHandsWhatTheWindowWouldShowToItsHooks) {
    InterruptibleWaiter waiter;
    Seen seen;
    TerminalBookView view(waiter, recording(seen));

    EXPECT_EQ(view.appendRow("one"), 0);
    EXPECT_EQ(view.appendRow("two"), 1);
    view.setCellText(1, 1, "2.html");
    view.setCellText(2, 1, "none.html");  // no such row
    view.setCellText(0, 3, "x");          // no such column
    view.scrollToRow(1);
    view.setCellText(1, 2, "mark");
    view.showMessage("text");
    view.setCaption("caption");

    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.cellText(1, 1), "2.html");
    EXPECT_EQ(view.cellText(0, 1), "");
    EXPECT_EQ(view.cellText(5, 0), "");
    EXPECT_EQ(view.currentRow(), -1);
    EXPECT_EQ(&view.fetchWaiter(), &waiter);
    EXPECT_EQ(seen.started, (std::vector<std::pair<int, Text>>{{1, "two"}}));
    EXPECT_EQ(seen.finished, std::vector<int>{1});
}

TEST(TerminalBookViewTest, ActsAsAClosedWindowOnceInterrupted) {
    InterruptibleWaiter waiter;
    Seen seen;
    TerminalBookView view(waiter, recording(seen));
    view.appendRow("one");
    view.setCellText(0, 1, "1.html");

    waiter.interrupt();
    EXPECT_EQ(view.rowCount(), 0);
    EXPECT_EQ(view.appendRow("two"), -1);
    EXPECT_EQ(view.cellText(0, 1), "");
    view.scrollToRow(0);
    view.setCellText(0, 2, "mark");
    EXPECT_TRUE(seen.started.empty());
    EXPECT_TRUE(seen.finished.empty());
}

}  // namespace
}  // namespace zanbo
