#pragma once

#include <QString>
#include <QTableWidget>

namespace zanbo {

// The three-column chapter list: title, link, status. Rows are only ever appended; none of its
// own operations moves the focus or the selection.
class ChapterList final : public QTableWidget {
    Q_OBJECT

public:
    enum Column { kTitleColumn = 0, kLinkColumn = 1, kStatusColumn = 2, kColumnCount = 3 };

    explicit ChapterList(QWidget* parent = nullptr);

    // Adds a row after the last one with title in the title column; returns its index.
    int appendRow(const QString& title);
    // False, changing nothing, when there is no such cell.
    bool setCellText(int row, int column, const QString& text);
    // Empty for an empty or missing cell.
    QString cellText(int row, int column) const;
    // The first selected row, or -1.
    int selectedRow() const;

signals:
    // A row has become the focused (current) row that was not it before.
    void focusedRowGained();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitRowHeightToFont();
    bool hasCell(int row, int column) const;
};

}  // namespace zanbo
