#pragma once

#include <QTableWidget>

#include "text/text.h"

namespace zanbo {

// The three-column chapter list: title, link, status. Rows are only ever appended; none of its
// own operations moves the focus or the selection. Each cell keeps the GBK bytes it was given
// and gives them back unchanged; only what it shows is converted.
class ChapterList final : public QTableWidget {
    Q_OBJECT

public:
    enum Column { TitleColumn = 0, LinkColumn = 1, StatusColumn = 2, ColumnCount = 3 };

    explicit ChapterList(QWidget* parent = nullptr);

    // Adds a row after the last one with title in the title column; returns its index.
    int appendRow(const Text& title);
    // False, changing nothing, when there is no such cell.
    bool setCellText(int row, int column, const Text& text);
    // False, changing nothing, when there is no such cell; an empty tip removes it.
    bool setCellToolTip(int row, int column, const Text& tip);
    // Empty for an empty or missing cell.
    Text cellText(int row, int column) const;
    // The first selected row, or -1.
    int selectedRow() const;

    // Scrolls row into view while the row it last scrolled to is in view, so that the view
    // follows a run of rows until the user scrolls elsewhere, and again once they scroll back.
    void followRow(int row);
    // The next followRow scrolls whatever is in view.
    void startFollowing();

signals:
    // A row has become the focused (current) row that was not it before.
    void focusedRowGained();

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void fitRowHeightToFont();
    bool hasCell(int row, int column) const;
    bool isRowInView(int row) const;

    bool gainingFocus_ = false;
    int followedRow_ = -1;
};

}  // namespace zanbo
