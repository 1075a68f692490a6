/*
 * Keeps the chapter rows in memory and turns writes and scrolls into hook calls. Each operation
 * checks the waiter first through closed(). After an interrupt, appendRow gives -1, rowCount gives
 * 0 and has() is false for every cell.
 */
#include "cli/terminal_book_view.h"

namespace zanbo {

TerminalBookView::TerminalBookView(InterruptibleWaiter& waiter, Hooks hooks)
    : waiter_(waiter), hooks_(std::move(hooks)) {}

int TerminalBookView::appendRow(const Text& title) {
    if (closed()) return -1;
    rows_.push_back({title, {}, {}});
    return static_cast<int>(rows_.size()) - 1;
}

void TerminalBookView::setCellText(int row, int column, const Text& text) {
    if (!has(row, column)) return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    // A write to the mark column, index 2, reports a finished chapter. Writes to columns 0 and 1
    // call no hook.
    if (column == kMarkColumn && hooks_.chapterFinished) hooks_.chapterFinished(row);
}

Text TerminalBookView::cellText(int row, int column) const {
    return has(row, column) ? rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]
                            : Text();
}

int TerminalBookView::rowCount() const {
    return closed() ? 0 : static_cast<int>(rows_.size());
}

void TerminalBookView::scrollToRow(int row) {
    // The Preload scrolls to each row just before fetching it.
    if (has(row, 0) && hooks_.chapterStarted) hooks_.chapterStarted(row, cellText(row, 0));
}

bool TerminalBookView::has(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < 3;
}

}  // namespace zanbo
