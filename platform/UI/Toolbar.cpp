/*
 * Lays bar items out from left to right and does so again when the bar is resized or an item
 * reports a change. Items are held by guarded pointers, so a deleted one drops out at the next
 * layout.
 */
#include "Toolbar.h"

#include "BarButtonItem.h"
#include "PointerList.h"

namespace {
constexpr int EdgeMargin = 6;
constexpr int ItemSpacing = 10;
} // namespace

Toolbar::Toolbar(QWidget *parent) : BarView(parent)
{
    resize(320, standardHeight());
}

QList<BarButtonItem *> Toolbar::items() const
{
    return livePointers(m_items);
}

void Toolbar::setItems(const QList<BarButtonItem *> &items, bool)
{
    // Items dropped from the list must no longer trigger a layout here.
    for (const auto &item : std::as_const(m_items)) {
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    m_items.clear();
    for (BarButtonItem *item : items) {
        if (!item)
            continue;
        m_items.append(item);
        connect(item, &BarButtonItem::changed, this, &Toolbar::layoutItems);
    }
    layoutItems();
}

void Toolbar::resizeEvent(QResizeEvent *event)
{
    BarView::resizeEvent(event);
    layoutItems();
}

void Toolbar::layoutItems()
{
    const QList<BarButtonItem *> list = items();
    QList<QWidget *> widgets;
    QList<QSize> sizes;
    int used = 0;
    int flexible = 0;
    for (BarButtonItem *item : list) {
        QWidget *widget = item->barWidget();
        QSize size;
        if (widget)
            size = itemSize(item, widget);
        else if (item->systemItem() == BarButtonItem::SystemItem::FixedSpace)
            size = QSize(item->width(), 0);
        else
            ++flexible;
        widgets.append(widget);
        sizes.append(size);
        used += size.width();
    }
    QList<QWidget *> shown;
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget)
            shown.append(widget);
    }
    showItemWidgets(shown);

    const int gaps = qMax<int>(0, list.size() - 1) * ItemSpacing;
    // With a width of 320 and a flexible space between two buttons 50 wide, used is 99, as the
    // space's default QSize has width -1. Gaps take 20 and free is 189. The second button starts
    // at 66 - 1 + 10 + 189 = 264 and ends at 314, the right margin; the -1 cancels out.
    const int free = qMax(0, width() - 2 * EdgeMargin - used - gaps);
    int x = EdgeMargin;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (QWidget *widget = widgets.at(i)) {
            const int h = qMin(sizes.at(i).height(), height());
            widget->setGeometry(x, (height() - h) / 2, sizes.at(i).width(), h);
        }
        x += sizes.at(i).width() + ItemSpacing;
        if (list.at(i)->systemItem() == BarButtonItem::SystemItem::FlexibleSpace)
            x += free / flexible;
    }
}
