/*
 * Checks the header's sort state and the list model that is sorted by it. The header packs column
 * and direction into one stored number, twice the column plus 1 when descending, so column 2
 * ascending is 4. The model is sorted through a comparator, and its selection and focus must stay
 * with the row, not with the index.
 */
#include "core/rowmodel.h"

#include <gtest/gtest.h>

using namespace dw;

TEST(HeaderSort, ClicksToggleAndOtherColumnsStartAscending) {
    HeaderSortState s(3);
    EXPECT_EQ(s.columnClick(0), 0); // first click: ascending
    EXPECT_EQ(s.image(0), 6);
    EXPECT_EQ(s.columnClick(0), 1); // again: descending
    EXPECT_EQ(s.image(0), 7);
    EXPECT_TRUE(s.descending());
    EXPECT_EQ(s.columnClick(2), 4); // another column: ascending, the old header cleared
    EXPECT_EQ(s.image(0), -1);
    EXPECT_EQ(s.image(2), 6);
    EXPECT_EQ(s.sortColumn(), 2);
}

TEST(HeaderSort, RestoreKeepsTheSavedDirection) {
    struct Case {
        int saved, column, image, stored;
    } cases[] = {{0, 0, 6, 0}, {3, 1, 7, 3}, {5, 2, 7, 5}, {6, 0, 6, 0}, {-1, 0, 6, 0}, {100, 0, 6, 0}};
    for (const Case& c : cases) {
        HeaderSortState s(3);
        // Restoring takes two steps: this picks the column, and the click after it lands on the
        // saved direction. Saved 5 gives column 2, descending. Saved 6 would be column 3 of three,
        // so it falls back to column 0 ascending, as -1 does.
        const int col = s.prepareRestore(c.saved);
        EXPECT_EQ(col, c.column) << c.saved;
        EXPECT_EQ(s.columnClick(col), c.stored) << c.saved;
        EXPECT_EQ(s.image(col), c.image) << c.saved;
        EXPECT_EQ(s.tag(col), 0);
    }
    HeaderSortState s(3);
    s.columnClick(s.prepareRestore(3)); // descending on the date column
    EXPECT_EQ(s.columnClick(1), 2);     // clicking it makes it ascending and stores 2
}

TEST(RowModel, SortIsStableAndSelectionFollowsRows) {
    RowModel m(3);
    for (const char* name : {"c", "a", "b", "a"})
        m.addRow({name, {"1", QString("/p/") + name}, 8});
    m.select(0); // "c"
    m.sortRows([](const ListRow& a, const ListRow& b) { return QString::compare(a.caption, b.caption); });
    QStringList order;
    for (int i = 0; i < m.count(); ++i)
        order << m.caption(i);
    EXPECT_EQ(order, QStringList({"a", "a", "b", "c"}));
    EXPECT_EQ(m.firstSelected(), 3);
    EXPECT_EQ(m.focused(), 3);
    EXPECT_EQ(m.selectedCount(), 1);
    EXPECT_EQ(m.subItem(0, 5), QString());
    m.removeRowAt(3);
    EXPECT_FALSE(m.hasSelection());

    // Rows that compare equal keep their order: many of them, as a quick sort would reorder.
    RowModel many(3);
    // Captions cycle a, b, c, twenty rows each, and the first sub-item keeps the insertion index
    // that shows whether equal rows swapped.
    for (int i = 0; i < 60; ++i)
        many.addRow({QString(QChar('a' + (i * 7) % 3)), {QString::number(i), "/p"}, 8});
    many.sortRows([](const ListRow& a, const ListRow& b) { return QString::compare(a.caption, b.caption); });
    for (int i = 1; i < many.count(); ++i) {
        if (many.caption(i) == many.caption(i - 1))
            EXPECT_LT(many.subItem(i - 1, 0).toInt(), many.subItem(i, 0).toInt()) << i;
        else
            EXPECT_LT(many.caption(i - 1), many.caption(i)) << i;
    }
}
