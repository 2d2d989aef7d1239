#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QItemSelectionModel>
#include <QStringList>
#include <QVector>

#include <functional>

namespace dw {

// One row of a report-style list: a caption (column 0), sub-items (columns 1...) and an icon
// index into the view's image list (-1 for none).
struct ListRow {
    QString caption;
    QStringList subItems;
    int icon = -1;
};

// The header images and restore marks of a sortable list, and the header-click rule shared by the
// theme list and the image-list list: a header shows image 6 (ascending), 7 (descending) or none.
class HeaderSortState {
public:
    static constexpr int NoImage = -1;
    static constexpr int Ascending = 6;
    static constexpr int Descending = 7;

    explicit HeaderSortState(int columns = 3);

    int columns() const { return int(images_.size()); }
    int image(int column) const { return images_.value(column, NoImage); }
    void setImage(int column, int image);
    int tag(int column) const { return tags_.value(column, 0); }
    void setTag(int column, int tag);

    int sortColumn() const { return sortColumn_; }
    bool descending() const { return image(sortColumn_) == Descending; }

    // The header click: sets the images and marks, the sort column, and returns the new sort type
    // (column * 2 + direction).
    int columnClick(int column);
    // Prepares the restore of a saved sort type and returns the column to click. A type naming no
    // column falls back to 0 (first column, ascending).
    int prepareRestore(int sortType);

private:
    QVector<int> images_;
    QVector<int> tags_;
    int sortColumn_ = 0;
};

// The rows of one list view, kept without any widget so that commands and the scheduler work on
// them directly; the view shows the model and shares its selection model.
class RowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowModel(int columns, QObject* parent = nullptr);

    // --- rows
    int count() const { return int(rows_.size()); }
    const ListRow& row(int i) const { return rows_[i]; }
    const QVector<ListRow>& rows() const { return rows_; }
    QString caption(int i) const { return rows_[i].caption; }
    // k = 0 is the first sub-item (column 1). An absent sub-item reads as empty.
    QString subItem(int i, int k) const { return rows_[i].subItems.value(k); }
    void setCaption(int i, const QString& text);
    void setSubItem(int i, int k, const QString& text);
    void setIcon(int i, int icon);

    int addRow(const ListRow& row);
    void insertRowAt(int at, const ListRow& row);
    void removeRowAt(int i);
    void clear();
    // Replaces every row at once (a bulk fill shows as one change).
    void setRows(QVector<ListRow> rows);

    // A bracket around bulk changes, as a view's begin/end update; nests.
    void beginUpdate() { ++updateDepth_; }
    void endUpdate();
    int updateDepth() const { return updateDepth_; }

    // Ends the update bracket of a model also when an error leaves early.
    class UpdateBracket {
    public:
        explicit UpdateBracket(RowModel& m) : m_(m) { m_.beginUpdate(); }
        ~UpdateBracket() { m_.endUpdate(); }
        UpdateBracket(const UpdateBracket&) = delete;
        UpdateBracket& operator=(const UpdateBracket&) = delete;

    private:
        RowModel& m_;
    };

    // Stable sort by a comparison returning <0, 0 or >0; selection and focus follow their rows.
    void sortRows(const std::function<int(const ListRow&, const ListRow&)>& compare);

    // --- selection and focus
    QItemSelectionModel* selectionModel() { return &selection_; }
    bool hasSelection() const { return selection_.hasSelection(); }
    int selectedCount() const;
    int firstSelected() const; // -1 when none
    QVector<int> selectedRows() const;
    bool isSelected(int i) const;
    // Marks the row selected and gives it the focus mark.
    void select(int i);
    // Adds the row to the selection without moving the focus.
    void addToSelection(int i);
    void unselect(int i);
    void clearSelection();
    int focused() const; // -1 when no row carries the focus mark

    // --- headers and icons
    HeaderSortState& sortState() { return sort_; }
    const HeaderSortState& sortState() const { return sort_; }
    void setHeaderCaption(int column, const QString& text);
    QString headerCaption(int column) const { return headers_.value(column); }
    void headerImagesChanged();
    void setImageList(const QVector<QIcon>& images);

    // --- QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Makes the caption column editable in place (the lists view allows renaming).
    void setCaptionEditable(bool editable) { captionEditable_ = editable; }
    // Called when the user confirmed an in-place edit of a caption: row, new text.
    std::function<void(int, const QString&)> captionEdited;

    static constexpr int IconIndexRole = Qt::UserRole + 1;

private:
    int columns_;
    QVector<ListRow> rows_;
    QStringList headers_;
    QVector<QIcon> images_;
    HeaderSortState sort_;
    QItemSelectionModel selection_;
    int updateDepth_ = 0;
    bool captionEditable_ = false;
};

} // namespace dw
