/*
 * Holds the rows, header captions, icons and selection of one list and reports each change through
 * Qt's model signals, so an attached view and the selection model stay in step. Header clicks run
 * through HeaderSortState, which turns a column and its current image into a sort type; it emits
 * nothing itself, so headerImagesChanged has to follow for a view to redraw the arrows. Sorting is
 * a separate step: the caller supplies the comparison to sortRows. Row numbers are plain positions
 * that shift with inserts, removals and sorts.
 */
#include "core/rowmodel.h"

#include <algorithm>
#include <numeric>

namespace dw {

// ---------------------------------------------------------------------------------------------

HeaderSortState::HeaderSortState(int columns) : images_(columns, NoImage), tags_(columns, 0) {}

void HeaderSortState::setImage(int column, int image) {
    if (column >= 0 && column < images_.size())
        images_[column] = image;
}

void HeaderSortState::setTag(int column, int tag) {
    if (column >= 0 && column < tags_.size())
        tags_[column] = tag;
}

// Images double as the direction memory: a column showing 6 turns to 7, and one showing 7 or none
// turns to 6. Clicking column 1 while it shows 6 gives 1 * 2 + 7 - 6 = 3, descending on the second
// column.
int HeaderSortState::columnClick(int column) {
    if (column < 0 || column >= images_.size())
        column = 0;
    // Read before the loop below wipes it, or each click would come out ascending.
    const int remembered = images_[column];
    for (int c = 0; c < images_.size(); ++c)
        if (tags_[c] != 1)
            images_[c] = NoImage;
    // A column marked by prepareRestore keeps the image set there, so the click reproduces the
    // saved direction instead of flipping it.
    if (tags_[column] != 1)
        images_[column] = remembered == Ascending ? Descending : Ascending;
    // The mark lasts for one click; the next one toggles as usual.
    tags_[column] = 0;
    sortColumn_ = column;
    return column * 2 + images_[column] - Ascending;
}

// Inverse of the columnClick result: type 3 gives column 1 with image 7, and clicking that column
// then returns 3 again. With three columns, valid types are 0 to 5.
int HeaderSortState::prepareRestore(int sortType) {
    if (sortType < 0 || sortType >= images_.size() * 2)
        sortType = 0;
    const int column = sortType / 2;
    images_[column] = Ascending + sortType % 2;
    tags_[column] = 1;
    return column;
}

// ---------------------------------------------------------------------------------------------

RowModel::RowModel(int columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), sort_(columns), selection_(this) {
    for (int c = 0; c < columns; ++c)
        headers_ << QString();
}

void RowModel::setCaption(int i, const QString& text) {
    rows_[i].caption = text;
    emit dataChanged(index(i, 0), index(i, 0));
}

// Pads the list with empty strings up to k, so k = 2 on a row without sub-items leaves three
// entries. The row number i is not checked.
void RowModel::setSubItem(int i, int k, const QString& text) {
    QStringList& s = rows_[i].subItems;
    while (s.size() <= k)
        s << QString();
    s[k] = text;
    emit dataChanged(index(i, k + 1), index(i, k + 1));
}

void RowModel::setIcon(int i, int icon) {
    rows_[i].icon = icon;
    emit dataChanged(index(i, 0), index(i, 0));
}

int RowModel::addRow(const ListRow& row) {
    insertRowAt(int(rows_.size()), row);
    return int(rows_.size()) - 1;
}

// Out-of-range positions are clamped: with three rows, -1 inserts at the top and 99 appends.
void RowModel::insertRowAt(int at, const ListRow& row) {
    at = std::clamp(at, 0, int(rows_.size()));
    beginInsertRows({}, at, at);
    rows_.insert(at, row);
    endInsertRows();
}

// Later rows move up by one, so a caller removing several by number should go from the highest
// down.
void RowModel::removeRowAt(int i) {
    if (i < 0 || i >= rows_.size())
        return;
    beginRemoveRows({}, i, i);
    rows_.remove(i);
    endRemoveRows();
}

void RowModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// A model reset also makes the selection model drop its selection and current row; callers wanting
// them back must restore them.
void RowModel::setRows(QVector<ListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// A surplus call is ignored, so the depth never goes below zero. The depth is only a count; this
// model emits its signals regardless of it.
void RowModel::endUpdate() {
    if (updateDepth_ > 0)
        --updateDepth_;
}

void RowModel::sortRows(const std::function<int(const ListRow&, const ListRow&)>& compare) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Sorts row numbers rather than rows, since the old-to-new mapping is needed afterwards.
    // Captions c, a, b give order {1, 2, 0} and newPos {2, 0, 1}.
    QVector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(rows_[a], rows_[b]) < 0; });
    QVector<ListRow> sorted;
    sorted.reserve(rows_.size());
    QVector<int> newPos(rows_.size());
    for (int n = 0; n < order.size(); ++n) {
        sorted.push_back(rows_[order[n]]);
        newPos[order[n]] = n;
    }
    rows_ = std::move(sorted);
    // Persistent indexes, which the selection model relies on, still hold old row numbers here.
    // Each is moved to its row's new place before layoutChanged tells listeners to read them.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& i : from)
        to << index(newPos.value(i.row(), i.row()), i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RowModel::selectedCount() const {
    return int(selection_.selectedRows().size());
}

QVector<int> RowModel::selectedRows() const {
    QVector<int> out;
    for (const QModelIndex& i : selection_.selectedRows())
        out << i.row();
    // The selection model returns rows in no promised order; firstSelected depends on this sort to
    // get the topmost one.
    std::sort(out.begin(), out.end());
    return out;
}

int RowModel::firstSelected() const {
    const QVector<int> s = selectedRows();
    return s.isEmpty() ? -1 : s.front();
}

bool RowModel::isSelected(int i) const {
    return selection_.isRowSelected(i, {});
}

void RowModel::select(int i) {
    if (i < 0 || i >= rows_.size())
        return;
    // Rows already selected stay so; call clearSelection first for a single selection.
    selection_.setCurrentIndex(index(i, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void RowModel::addToSelection(int i) {
    if (i >= 0 && i < rows_.size())
        selection_.select(index(i, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void RowModel::unselect(int i) {
    if (i >= 0 && i < rows_.size())
        selection_.select(index(i, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void RowModel::clearSelection() {
    selection_.clearSelection();
}

// Focus is the selection model's current index, independent of selection: a row passed to unselect
// can still be the focused one.
int RowModel::focused() const {
    const QModelIndex c = selection_.currentIndex();
    return c.isValid() ? c.row() : -1;
}

void RowModel::setHeaderCaption(int column, const QString& text) {
    if (column < 0 || column >= headers_.size())
        return;
    headers_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RowModel::headerImagesChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

// Row icons and header arrows index the same list, so both are announced as changed.
void RowModel::setImageList(const QVector<QIcon>& images) {
    images_ = images;
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0), {Qt::DecorationRole});
    headerImagesChanged();
}

int RowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int RowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant RowModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= rows_.size())
        return {};
    const ListRow& r = rows_[idx.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        // Sub-items start at column 1, hence the offset; a row with too few of them yields an
        // empty string.
        return idx.column() == 0 ? r.caption : r.subItems.value(idx.column() - 1);
    case Qt::DecorationRole:
        if (idx.column() == 0 && r.icon >= 0 && r.icon < images_.size())
            return images_[r.icon];
        return {};
    case IconIndexRole:
        return idx.column() == 0 ? r.icon : -1;
    default:
        return {};
    }
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_)
        return {};
    if (role == Qt::DisplayRole)
        return headers_.value(section);
    if (role == Qt::DecorationRole) {
        // With a list too short to hold image 6 or 7, the header shows no arrow.
        const int img = sort_.image(section);
        if (img >= 0 && img < images_.size())
            return images_[img];
    }
    return {};
}

Qt::ItemFlags RowModel::flags(const QModelIndex& idx) const {
    // Drops are accepted only on the root, not on a row itself.
    if (!idx.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (captionEditable_ && idx.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool RowModel::setData(const QModelIndex& idx, const QVariant& value, int role) {
    if (role != Qt::EditRole || !idx.isValid() || idx.column() != 0 || !captionEditable_)
        return false;
    // When captionEdited is set, it takes over the edit: the caption stays unchanged unless the
    // handler stores it, yet the result is true either way.
    if (captionEdited)
        captionEdited(idx.row(), value.toString());
    else
        setCaption(idx.row(), value.toString());
    return true;
}

} // namespace dw
