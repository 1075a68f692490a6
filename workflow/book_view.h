#pragma once

#include "fetch/fetch_waiter.h"
#include "text/text.h"

namespace zanbo {

// What the workflow handlers need of the window. All calls come on the UI thread; rows and
// columns count from 0. After the window has closed, list operations, setCaption and
// showMessage do nothing and reads give empty results.
class BookView {
public:
    virtual ~BookView() = default;

    // Adds a row after the last one with title in column 0; neither selects nor focuses it.
    // Returns its index, or -1 when it cannot be added.
    virtual int appendRow(const Text& title) = 0;
    // No such row or column: nothing changes.
    virtual void setCellText(int row, int column, const Text& text) = 0;
    // What the cell says when the pointer rests on it; empty removes it. No such cell: nothing.
    virtual void setCellToolTip(int row, int column, const Text& tip) = 0;
    // The whole text of the cell; empty for an empty or missing cell.
    virtual Text cellText(int row, int column) const = 0;
    virtual int rowCount() const = 0;
    // The selected row, or -1.
    virtual int currentRow() const = 0;
    virtual void setCaption(const Text& caption) = 0;

    // The program's message box ("信息：", one OK button); returns once it is dismissed.
    virtual void showMessage(const Text& text) = 0;
    // Lets pending window events run: repaints, clicks, nested handlers.
    virtual void processPendingEvents() = 0;
    // How page fetches wait while the window keeps working.
    virtual FetchWaiter& fetchWaiter() = 0;

    // The Preload button is disabled while a Preload runs.
    virtual void setPreloadEnabled(bool enabled) = 0;
    // Brings row, which a Preload is about to fetch, into view, leaving focus and selection as
    // they are. A window may leave alone a view that the user has scrolled elsewhere.
    virtual void scrollToRow(int row) = 0;
};

}  // namespace zanbo
