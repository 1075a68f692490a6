#pragma once

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "workflow/book_view.h"

namespace zanbo::test {

// A chapter list and window in memory. Hooks stand in for the window events that a real
// window dispatches while a handler waits, so tests can run handlers nested inside others.
class FakeBookView final : public BookView {
public:
    using Row = std::array<Text, 3>;

    std::vector<Row> rows;
    int current = -1;
    Text caption;
    std::vector<Text> messages;
    bool preloadEnabled = true;
    std::vector<int> scrolledTo;
    std::map<std::pair<int, int>, Text> toolTips;
    // Runs inside every fetch wait, before the wait blocks.
    std::function<void()> whileFetching;
    // Runs inside processPendingEvents.
    std::function<void()> onPendingEvents;

    // As the real window once closed: list operations, the caption and messages do nothing and
    // reads come back empty.
    bool closed = false;

    int appendRow(const Text& title) override {
        if (closed) return -1;
        rows.push_back({title, {}, {}});
        return static_cast<int>(rows.size()) - 1;
    }
    void setCellText(int row, int column, const Text& text) override {
        if (has(row, column)) rows[static_cast<std::size_t>(row)][column] = text;
    }
    void setCellToolTip(int row, int column, const Text& tip) override {
        if (has(row, column)) toolTips[{row, column}] = tip;
    }
    Text cellText(int row, int column) const override {
        return has(row, column) ? rows[static_cast<std::size_t>(row)][column] : Text();
    }
    int rowCount() const override { return closed ? 0 : static_cast<int>(rows.size()); }
    int currentRow() const override { return closed ? -1 : current; }
    void setCaption(const Text& text) override {
        if (!closed) caption = text;
    }
    void showMessage(const Text& text) override {
        if (!closed) messages.push_back(text);
    }
    void processPendingEvents() override {
        if (onPendingEvents) onPendingEvents();
    }
    FetchWaiter& fetchWaiter() override { return waiter_; }
    void setPreloadEnabled(bool enabled) override { preloadEnabled = enabled; }
    void scrollToRow(int row) override { scrolledTo.push_back(row); }

    Text toolTip(int row, int column) const {
        const auto tip = toolTips.find({row, column});
        return tip == toolTips.end() ? Text() : tip->second;
    }

    std::vector<Text> column(int index) const {
        std::vector<Text> cells;
        for (const Row& row : rows) cells.push_back(row[static_cast<std::size_t>(index)]);
        return cells;
    }

private:
    bool has(int row, int column) const {
        return row >= 0 && row < rowCount() && column >= 0 && column < 3;
    }

    class HookedWaiter final : public FetchWaiter {
    public:
        explicit HookedWaiter(FakeBookView& view) : view_(view) {}
        // Once closed, it gives up every wait, as the window's waiter does.
        bool wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) override {
            if (view_.whileFetching) view_.whileFetching();
            return !view_.closed && completion.waitFor(idleLimit);
        }

    private:
        FakeBookView& view_;
    };
    HookedWaiter waiter_{*this};
};

}  // namespace zanbo::test
