#include "ui/pages/listview.h"

#include "core/rowmodel.h"
#include "platform/drops.h"
#include "ui/guard.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <iterator>

namespace dw {

ReportView::ReportView(RowModel* model, bool multiSelect, QWidget* parent)
    : QTableView(parent), model_(model) {
    setModel(model);
    setSelectionModel(model->selectionModel());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows go from row to row; Tab leaves the list instead of walking its cells.
    setTabKeyNavigation(false);
    setIconSize(QSize(16, 16));
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    maxWidths_.fill(-1, model->columnCount());
    // Leaving the command buttons for anything but the list ends what came from the list.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (active_ && now && now->window() == window() && now != this && !commands_.contains(now)) {
            active_ = false;
            emit entered();
        }
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int size) {
        const int max = maxWidths_.value(col, -1);
        if (max >= 0 && size > max)
            horizontalHeader()->resizeSection(col, max);
    });
}

void ReportView::setColumnWidthAndMax(int column, int width) {
    if (column >= 0 && column < maxWidths_.size())
        maxWidths_[column] = width;
    horizontalHeader()->resizeSection(column, width);
}

void ReportView::setDropHandler(std::function<void(const QStringList&)> handler) {
    dropHandler_ = std::move(handler);
    setAcceptDrops(bool(dropHandler_));
    viewport()->setAcceptDrops(bool(dropHandler_));
}

namespace {
const char* const kRowMime = "application/x-driftwall-row";
} // namespace

void ReportView::setRowMoveHandler(std::function<void(int, int)> handler) {
    rowMoveHandler_ = std::move(handler);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

bool ReportView::isRowDrag(const QDropEvent* e) const {
    return rowMoveHandler_ && e->source() == this && e->mimeData()->hasFormat(kRowMime);
}

void ReportView::mousePressEvent(QMouseEvent* e) {
    // A click renames only as the second, slow click on a row the user clicked before; a row
    // that was chosen already (at start, or by the keyboard) is not renamed by the first click.
    const int row = e->button() == Qt::LeftButton ? indexAt(e->position().toPoint()).row() : -1;
    slowSecondClick_ = row >= 0 && hasFocus() && row == lastClickRow_ && lastClick_.isValid() &&
                       lastClick_.elapsed() > QApplication::doubleClickInterval();
    lastClickRow_ = row;
    lastClick_.start();
    QTableView::mousePressEvent(e);
    pressPos_ = e->position().toPoint();
    pressRow_ = e->button() == Qt::LeftButton ? indexAt(pressPos_).row() : -1;
}

bool ReportView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (trigger == QAbstractItemView::SelectedClicked && !slowSecondClick_)
        return false;
    return QTableView::edit(index, trigger, event);
}

void ReportView::mouseMoveEvent(QMouseEvent* e) {
    if (!rowMoveHandler_ || pressRow_ < 0 || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) {
        QTableView::mouseMoveEvent(e);
        return;
    }
    auto* data = new QMimeData;
    data->setData(kRowMime, QByteArray::number(pressRow_));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    pressRow_ = -1;
    drag->exec(Qt::MoveAction);
}

void ReportView::dragEnterEvent(QDragEnterEvent* e) {
    if (isRowDrag(e) || (dropHandler_ && e->mimeData()->hasUrls()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void ReportView::dragMoveEvent(QDragMoveEvent* e) {
    if (isRowDrag(e) || (dropHandler_ && e->mimeData()->hasUrls()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void ReportView::dropEvent(QDropEvent* e) {
    if (isRowDrag(e)) {
        e->acceptProposedAction();
        const int row = e->mimeData()->data(kRowMime).toInt();
        const int before = indexAt(e->position().toPoint()).row();
        Guarded([&] { rowMoveHandler_(row, before); });
        return;
    }
    if (!dropHandler_ || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    const QStringList paths = DroppedFileNames(*e->mimeData()); // whole names, never cut
    e->acceptProposedAction();
    Guarded([&] { dropHandler_(paths); });
}

QModelIndex ReportView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Home and End go to the first and the last row, as in a list view; a table would only move
    // along the current row.
    if ((action == MoveHome || action == MoveEnd) && model()->rowCount() > 0)
        return model()->index(action == MoveHome ? 0 : model()->rowCount() - 1, 0);
    return QTableView::moveCursor(action, modifiers);
}

void ReportView::keyPressEvent(QKeyEvent* e) {
    QTableView::keyPressEvent(e);
    // Focus gives the first row the focus mark without selecting it; Home (or any move) on the row
    // that has the mark selects it then, as a list view does.
    static const int moves[] = {Qt::Key_Home, Qt::Key_End,    Qt::Key_Up,
                                Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown};
    if (e->modifiers() != Qt::NoModifier && e->modifiers() != Qt::KeypadModifier)
        return;
    if (std::find(std::begin(moves), std::end(moves), e->key()) == std::end(moves))
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && !selectionModel()->isRowSelected(current.row(), current.parent()))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ReportView::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    active_ = true;
    emit entered();
}

void ReportView::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    // The view's own context menu does not take the commands away from it, nor does a dialog or
    // another window: the keyboard comes back here, or to the button it was on.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    active_ = commands_.contains(QApplication::focusWidget());
    emit entered();
}

} // namespace dw
