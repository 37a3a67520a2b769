/*
 * Draws a centred row of dots from two numbers, the page count and the current page. Both setters
 * clamp what they are given, so painting can rely on a current page within the count.
 */
#include "PageControl.h"

#include <QPainter>

PageControl::PageControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PageControl::setNumberOfPages(int pages)
{
    m_numberOfPages = qMax(0, pages);
    // Clamps the current page again, now against the new count: with page 4 current (counted from
    // 0), a count of 3 moves it to 2.
    setCurrentPage(m_currentPage);
    update();
}

void PageControl::setCurrentPage(int page)
{
    const int kept = qBound(0, page, qMax(0, m_numberOfPages - 1));
    if (kept == m_currentPage)
        return;
    m_currentPage = kept;
    update();
}

QSize PageControl::sizeHint() const
{
    return {m_numberOfPages * (DotSize + DotSpacing), DotSize + 2 * DotSpacing};
}

void PageControl::paintEvent(QPaintEvent *)
{
    if (m_numberOfPages < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int step = DotSize + DotSpacing;
    // Five pages need 5 * 16 - 9 = 71 points; in a width of 50 the step falls from 16 to (50 - 7)
    // / 4 = 10.75. It stops at 8, which keeps the dots one point apart.
    const int rowWidth = m_numberOfPages * step - DotSpacing;
    // More pages than the width holds: the dots close up rather than run off.
    const qreal spacing = rowWidth > width() && m_numberOfPages > 1
                              ? qMax<qreal>(DotSize + 1, qreal(width() - DotSize) / (m_numberOfPages - 1))
                              : step;
    const qreal shown = spacing * (m_numberOfPages - 1) + DotSize;
    const qreal left = (width() - shown) / 2;
    const qreal top = (height() - DotSize) / 2.0;
    for (int page = 0; page < m_numberOfPages; ++page) {
        painter.setBrush(page == m_currentPage ? QColor(255, 255, 255) : QColor(255, 255, 255, 80));
        painter.drawEllipse(QRectF(left + page * spacing, top, DotSize, DotSize));
    }
}
