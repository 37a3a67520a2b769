/*
 * Computes slot rectangles, hit tests and index ranges for a grid by integer arithmetic alone. The
 * constructor clamps its input and fixes the column count, column width and left edge; the queries
 * derive rows and positions from these, so a new width or item count needs a new object.
 */
#include "GridLayout.h"

#include <algorithm>

GridLayout::GridLayout(int width, QSize slotSize, int headerHeight, int itemCount)
    : m_width(std::max(0, width)),
      m_slot(std::max(1, slotSize.width()), std::max(1, slotSize.height())),
      m_headerHeight(std::max(0, headerHeight)),
      m_itemCount(std::max(0, itemCount))
{
    // Width 320 with slots of 100 gives 3 columns of 106 and a left edge of 1. Columns and slot
    // sides of at least 1 keep the divisions from dividing by zero.
    m_columns = std::max(1, m_width / m_slot.width());
    m_columnWidth = std::max(m_slot.width(), m_width / m_columns);
    // What the division leaves over is shared by both edges; a grid narrower than one slot keeps its
    // column at the left edge.
    m_left = std::max(0, (m_width - m_columns * m_columnWidth) / 2);
}

int GridLayout::rows() const
{
    // Rounds up: 7 items in 3 columns make (7 + 2) / 3 = 3 rows.
    return (m_itemCount + m_columns - 1) / m_columns;
}

int GridLayout::contentHeight() const
{
    return m_headerHeight + rows() * m_slot.height();
}

QRect GridLayout::slotRect(int index) const
{
    if (index < 0 || index >= m_itemCount)
        return {};
    return {m_left + (index % m_columns) * m_columnWidth, m_headerHeight + (index / m_columns) * m_slot.height(),
            m_columnWidth, m_slot.height()};
}

int GridLayout::indexAt(QPoint point) const
{
    const int x = point.x() - m_left;
    const int y = point.y() - m_headerHeight;
    if (x < 0 || y < 0 || x >= m_columns * m_columnWidth)
        return -1;
    const int index = (y / m_slot.height()) * m_columns + x / m_columnWidth;
    return index < m_itemCount ? index : -1;
}

std::pair<int, int> GridLayout::indicesMeeting(const QRect &rect) const
{
    const int top = rect.top() - m_headerHeight;
    const int bottom = rect.bottom() - m_headerHeight;
    // Division truncates towards zero, so a bottom of -1 would land in row 0; a rectangle wholly
    // above the rows has to be turned away first.
    if (m_itemCount == 0 || rect.isEmpty() || bottom < 0)
        return {0, -1};
    const int firstRow = std::max(0, top / m_slot.height());
    const int lastRow = std::min(rows() - 1, bottom / m_slot.height());
    if (firstRow > lastRow)
        return {0, -1};
    // The last row may be part-filled: rows 1 to 2 of 7 items in 3 columns give 3 to min(6, 8) =
    // 6.
    return {firstRow * m_columns, std::min(m_itemCount - 1, (lastRow + 1) * m_columns - 1)};
}

QRect GridLayout::cellFrame(const QRect &slot, QSize cellSize)
{
    if (!cellSize.isValid() || cellSize.isEmpty())
        return slot;
    return {slot.x() + (slot.width() - cellSize.width()) / 2, slot.y() + (slot.height() - cellSize.height()) / 2,
            cellSize.width(), cellSize.height()};
}
