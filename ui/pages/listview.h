#pragma once

#include <QElapsedTimer>
#include <QTableView>

#include <functional>

namespace dw {

class RowModel;

// A report-style list view over a RowModel: grid lines, whole-row selection, clickable headers that
// show the model's sort images, files dropped from the desktop handed to a handler.
class ReportView : public QTableView {
    Q_OBJECT
public:
    ReportView(RowModel* model, bool multiSelect, QWidget* parent = nullptr);
    RowModel* rowModel() const { return model_; }
    using QTableView::edit;

    // Sets the width of a column and the most it may be widened to.
    void setColumnWidthAndMax(int column, int width);
    int columnMaxWidth(int column) const { return maxWidths_.value(column, -1); }

    // Files and folders dropped from the desktop; the view accepts drops while a handler is set.
    void setDropHandler(std::function<void(const QStringList& paths)> handler);
    // Rows dragged within the view: the dragged row and the row it is dropped before (-1 for the
    // end). Drags start only while a handler is set, and only drags from this view are accepted.
    void setRowMoveHandler(std::function<void(int row, int before)> handler);

    // The buttons that act on the list's selection. The keyboard may go from the list to them and
    // the list's commands stay on while it is there.
    void setCommandButtons(const QList<QWidget*>& buttons) { commands_ = buttons; }
    // Whether the list's commands apply: the list has the keyboard, or one of its command buttons
    // has it and it came there from the list.
    bool isActive() const { return active_; }

signals:
    // The list became active or stopped being so (or took the keyboard again).
    void entered();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    RowModel* model_;
    QVector<int> maxWidths_;
    bool isRowDrag(const QDropEvent* e) const;

    std::function<void(const QStringList&)> dropHandler_;
    std::function<void(int, int)> rowMoveHandler_;
    QPoint pressPos_;
    int pressRow_ = -1;
    int lastClickRow_ = -1;
    QElapsedTimer lastClick_;
    bool slowSecondClick_ = false;
    QList<QWidget*> commands_;
    bool active_ = false;
};

} // namespace dw
