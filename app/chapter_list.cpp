#include "app/chapter_list.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>
#include <QScopedValueRollback>

#include "text/gbk.h"

namespace zanbo {
namespace {

struct ColumnSpec {
    const char* header;
    int width;
};

constexpr ColumnSpec kColumns[ChapterList::ColumnCount] = {
    {"章节名称", 170},
    {"章节链接", 120},
    {"状态", 50},
};

constexpr Qt::Alignment kCellAlignment = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kRowPadding = 4;

// Black on white in every state; a list without the focus draws its items with the inactive
// colours, so giving those no highlight hides the selection until the list has the focus again.
QPalette listPalette(QPalette palette) {
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    return palette;
}

// A cell keeps its text as given; what it shows is that text converted for the eye.
class ChapterCell final : public QTableWidgetItem {
public:
    explicit ChapterCell(const Text& text) {
        setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setTextAlignment(kCellAlignment);
        setBytes(text);
    }

    // One change for the list's model to report: the bytes themselves are no item data.
    void setBytes(const Text& text) {
        bytes_ = text;
        setText(text.empty() ? QString() : QString::fromStdString(gbkToUtf8(text)));
    }
    const Text& bytes() const { return bytes_; }

    QTableWidgetItem* clone() const override { return new ChapterCell(*this); }

private:
    Text bytes_;
};

}  // namespace

ChapterList::ChapterList(QWidget* parent) : QTableWidget(0, ColumnCount, parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setPalette(listPalette(palette()));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setDragEnabled(false);
    setWordWrap(false);
    // A title wider than its column is cut at the column's edge, not shortened with dots.
    setTextElideMode(Qt::ElideNone);
    // Tab leaves the list for the buttons instead of moving between cells.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fitRowHeightToFont();

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(kCellAlignment);
    for (int column = 0; column < ColumnCount; ++column) {
        auto* headerItem = new QTableWidgetItem(QString::fromUtf8(kColumns[column].header));
        headerItem->setTextAlignment(kCellAlignment);
        setHorizontalHeaderItem(column, headerItem);
        setColumnWidth(column, kColumns[column].width);
    }

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid() && !gainingFocus_) emit focusedRowGained();
            });
}

void ChapterList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) fitRowHeightToFont();
    QTableWidget::changeEvent(event);
}

// Gaining the focus by keyboard, a list without a current row makes its first row current
// without selecting it; a first click on that row would then raise nothing and show nothing.
void ChapterList::focusInEvent(QFocusEvent* event) {
    const bool hadCurrentRow = currentIndex().isValid();
    {
        const QScopedValueRollback quiet(gainingFocus_, true);
        QTableWidget::focusInEvent(event);
    }
    if (!hadCurrentRow && currentIndex().isValid()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

// Rows as compact as a report list's: one line of text and a little room.
void ChapterList::fitRowHeightToFont() {
    QHeaderView* rows = verticalHeader();
    const int height = fontMetrics().height() + kRowPadding;
    rows->setMinimumSectionSize(height);
    rows->setDefaultSectionSize(height);
}

int ChapterList::appendRow(const Text& title) {
    const int row = rowCount();
    insertRow(row);
    if (rowCount() != row + 1) return -1;
    setItem(row, TitleColumn, new ChapterCell(title));
    setItem(row, LinkColumn, new ChapterCell(Text()));
    setItem(row, StatusColumn, new ChapterCell(Text()));
    return row;
}

bool ChapterList::setCellText(int row, int column, const Text& text) {
    auto* cell = hasCell(row, column) ? dynamic_cast<ChapterCell*>(item(row, column)) : nullptr;
    if (cell == nullptr) return false;
    cell->setBytes(text);
    return true;
}

bool ChapterList::setCellToolTip(int row, int column, const Text& tip) {
    QTableWidgetItem* cell = hasCell(row, column) ? item(row, column) : nullptr;
    if (cell == nullptr) return false;
    cell->setToolTip(tip.empty() ? QString() : QString::fromStdString(gbkToUtf8(tip)));
    return true;
}

Text ChapterList::cellText(int row, int column) const {
    const auto* cell =
        hasCell(row, column) ? dynamic_cast<const ChapterCell*>(item(row, column)) : nullptr;
    if (cell == nullptr) return {};
    return cell->bytes();
}

int ChapterList::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows) {
        if (first < 0 || index.row() < first) first = index.row();
    }
    return first;
}

void ChapterList::followRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const bool follow = followedRow_ < 0 || isRowInView(followedRow_);
    followedRow_ = row;
    if (follow) scrollTo(model()->index(row, TitleColumn));
}

void ChapterList::startFollowing() {
    followedRow_ = -1;
}

bool ChapterList::isRowInView(int row) const {
    if (row >= rowCount()) return false;
    return viewport()->rect().intersects(visualRect(model()->index(row, TitleColumn)));
}

bool ChapterList::hasCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

}  // namespace zanbo
