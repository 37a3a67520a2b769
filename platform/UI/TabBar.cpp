/*
 * Draws a row of tabs and reports which one the user asks for. A click or an arrow key sends
 * itemClicked but leaves the selection alone; the owner answers by calling setSelectedIndex, which
 * moves the light. Drawing and hit testing share rectForItemAtIndex, so what is seen and what is
 * clicked cannot drift apart. Changes to the items or the selection also refresh the accessible
 * text and ask for a repaint.
 */
#include "TabBar.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "Window.h"

namespace {
constexpr int ItemWidthMax = 76;
constexpr int ImageSide = 30;
constexpr int TitlePixelSize = 10;
constexpr int MinimumTitlePixelSize = 8;

// The image's shape filled with the brush, keeping its size in points.
QImage tinted(const QImage &image, const QBrush &brush)
{
    // SourceIn replaces the colours but keeps the alpha already in the image, so this needs a
    // format with an alpha channel.
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), brush);
    painter.end();
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}
} // namespace

TabBar::TabBar(QWidget *parent) : QWidget(parent)
{
    // Qt does not clear the background first with this set, so paintEvent must cover the whole
    // widget, as its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tab reaches it; Left and Right go to the tab beside, as a click on it would.
    setFocusPolicy(Qt::TabFocus);
    setProperty(Window::kKeepsArrowKeysProperty, true);
    resize(sizeHint());
}

void TabBar::updateAccessibleText()
{
    QStringList titles;
    for (const Item &item : std::as_const(m_items))
        titles.append(item.title);
    setAccessibleName(titles.join(QStringLiteral(", ")));
    setAccessibleDescription(m_selectedIndex >= 0 ? m_items.at(m_selectedIndex).title : QString());
}

void TabBar::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    // Arrows on the keypad carry KeypadModifier and still count; with any other modifier the key
    // goes to the base class.
    if (step == 0 || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // With nothing selected the index is -1, so Right asks for tab 0 and Left gives -2, which is
    // dropped. There is no wrap at either end.
    const int next = m_selectedIndex + step;
    if (next >= 0 && next < m_items.size())
        Q_EMIT itemClicked(next);
}

void TabBar::setItems(const QList<Item> &items)
{
    m_items = items;
    // A selection past the end of a shorter list is cleared, since updateAccessibleText below
    // indexes the items with it.
    if (m_selectedIndex >= m_items.size())
        m_selectedIndex = -1;
    updateAccessibleText();
    update();
}

void TabBar::setItem(int index, const Item &item)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index] = item;
    updateAccessibleText();
    update();
}

void TabBar::setSelectedIndex(int index)
{
    // -1 is let through to clear the selection; other indexes outside the items leave it as it
    // was.
    if (index < -1 || index >= m_items.size() || index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    updateAccessibleText();
    update();
}

QRect TabBar::rectForItemAtIndex(int index) const
{
    const int count = int(m_items.size());
    if (index < 0 || index >= count)
        return {};
    // Items share the width but stay at most 76 points wide, the row centred.
    const int itemWidth = qMin(ItemWidthMax, width() / count);
    // In a width of 320, five items get 64 each and start at 0; three are held to 76 each and
    // start at (320 - 228) / 2 = 46.
    const int left = (width() - itemWidth * count) / 2;
    // The row starts at 1 to stay clear of the light line that paintEvent draws along the top.
    return {left + index * itemWidth, 1, itemWidth, height() - 2};
}

int TabBar::indexAtPoint(const QPoint &point) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (rectForItemAtIndex(i).contains(point))
            return i;
    }
    return -1;
}

void TabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Acts on the press, without waiting for the release. Points beside a centred row hit no item
    // and send nothing.
    const int index = indexAtPoint(event->position().toPoint());
    if (index >= 0)
        Q_EMIT itemClicked(index);
}

void TabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(62, 62, 62));
    background.setColorAt(0.5, QColor(22, 22, 22));
    background.setColorAt(0.51, QColor(4, 4, 4));
    background.setColorAt(1, QColor(0, 0, 0));
    painter.fillRect(rect(), background);
    painter.setPen(QColor(95, 95, 95));
    painter.drawLine(0, 0, width(), 0);
    for (int i = 0; i < m_items.size(); ++i)
        drawItem(painter, i);
}

void TabBar::drawItem(QPainter &painter, int index)
{
    const QRect itemRect = rectForItemAtIndex(index);
    const bool selected = index == m_selectedIndex;
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 38));
        painter.drawRoundedRect(QRectF(itemRect).adjusted(2, 2, -2, -1), 4, 4);
    }
    const Item &item = m_items.at(index);
    if (!item.image.isNull()) {
        QLinearGradient lit(0, itemRect.top() + 4, 0, itemRect.top() + 4 + ImageSide);
        lit.setColorAt(0, QColor(160, 220, 255));
        lit.setColorAt(1, QColor(20, 130, 230));
        const QImage shown = tinted(item.image, selected ? QBrush(lit) : QBrush(QColor(140, 140, 140)));
        // Scaled by its size in points, so an image of 60 by 40 points is drawn 30 by 20 whatever
        // its pixel ratio.
        const QSizeF size = shown.deviceIndependentSize().scaled(ImageSide, ImageSide, Qt::KeepAspectRatio);
        const QRectF target(itemRect.center().x() - size.width() / 2 + 0.5, itemRect.top() + 3, size.width(),
                            size.height());
        painter.drawImage(target, shown);
    }
    // The same width goes to titleFont and to the elision below, so a title is cut only when it
    // does not fit at the smallest size.
    const int textWidth = itemRect.width() - 2;
    painter.setFont(titleFont(item.title, textWidth));
    painter.setPen(selected ? QColor(255, 255, 255) : QColor(150, 150, 150));
    const QRect textRect(itemRect.left(), itemRect.bottom() - 14, itemRect.width(), 13);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignBottom,
                     painter.fontMetrics().elidedText(item.title, Qt::ElideRight, textWidth));
}

QFont TabBar::titleFont(const QString &title, int width) const
{
    QFont fitted = font();
    fitted.setBold(true);
    // Tries 10, 9, then 8 pixels and stops at the first that fits. If none does, the font leaves
    // the loop at 8.
    for (int size = TitlePixelSize; size >= MinimumTitlePixelSize; --size) {
        fitted.setPixelSize(size);
        if (QFontMetrics(fitted).horizontalAdvance(title) <= width)
            break;
    }
    return fitted;
}
