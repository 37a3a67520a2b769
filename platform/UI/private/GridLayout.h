#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the items of a vertically scrolling grid stand, in content coordinates: rows of equal slots
// under a header. As many columns as slots of the asked size fit in the width, and the spare width
// is shared among them, so every point across the grid belongs to a column. A cell smaller than its
// slot stands in the slot's middle.
class GridLayout {
public:
    GridLayout() = default;
    GridLayout(int width, QSize slotSize, int headerHeight, int itemCount);

    int itemCount() const { return m_itemCount; }
    int columns() const { return m_columns; }
    int rows() const;
    // The asked size; slots may be wider.
    QSize slotSize() const { return m_slot; }
    int headerHeight() const { return m_headerHeight; }
    // The header and every row.
    int contentHeight() const;

    QRect slotRect(int index) const;
    // -1 outside every slot of an item.
    int indexAt(QPoint point) const;
    // The first and last index whose slot meets the rectangle; first > last when none does.
    std::pair<int, int> indicesMeeting(const QRect &rect) const;

    static QRect cellFrame(const QRect &slot, QSize cellSize);

private:
    int m_width = 0;
    QSize m_slot{1, 1};
    int m_headerHeight = 0;
    int m_itemCount = 0;
    int m_columns = 1;
    int m_columnWidth = 1;
    int m_left = 0;
};
