#pragma once

#include <array>
#include <functional>
#include <vector>

#include "cli/interruptible_waiter.h"
#include "workflow/book_view.h"

namespace zanbo {

// The chapter list kept in memory for a terminal. A Preload's progress is handed to the hooks;
// message boxes have no place on a terminal, where the download prints what it needs from the
// book state. Once the waiter is interrupted the view acts as a closed window: list
// operations do nothing and reads come back empty, so a running handler stops early.
class TerminalBookView final : public BookView {
public:
    struct Hooks {
        // A Preload is about to fetch the chapter in row, whose title is given.
        std::function<void(int row, const Text& title)> chapterStarted;
        // A Preload has marked the chapter in row.
        std::function<void(int row)> chapterFinished;
    };

    TerminalBookView(InterruptibleWaiter& waiter, Hooks hooks);

    int appendRow(const Text& title) override;
    void setCellText(int row, int column, const Text& text) override;
    // A terminal has no pointer to rest on a cell; the download prints the reasons itself.
    void setCellToolTip(int, int, const Text&) override {}
    Text cellText(int row, int column) const override;
    int rowCount() const override;
    // Nothing is ever selected on a terminal.
    int currentRow() const override { return -1; }
    void setCaption(const Text&) override {}
    void showMessage(const Text&) override {}
    void processPendingEvents() override {}
    FetchWaiter& fetchWaiter() override { return waiter_; }
    void setPreloadEnabled(bool) override {}
    void scrollToRow(int row) override;

private:
    bool closed() const { return waiter_.interrupted(); }
    bool has(int row, int column) const;

    static constexpr int kMarkColumn = 2;

    InterruptibleWaiter& waiter_;
    Hooks hooks_;
    std::vector<std::array<Text, 3>> rows_;
};

}  // namespace zanbo
