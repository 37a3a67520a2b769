#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the items of a vertically scrolling grid stand, in content coordinates: rows of equal slots
// under a header, the block of columns centred in the width. A cell smaller than its slot stands in
// the slot's middle.
class GridLayout {
public:
    GridLayout() = default;
    GridLayout(int width, QSize slotSize, int headerHeight, int itemCount);

    int itemCount() const { return m_itemCount; }
    int columns() const { return m_columns; }
    int rows() const;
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
    int m_left = 0;
};
