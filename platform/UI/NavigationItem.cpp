#include "NavigationItem.h"

#include "PointerList.h"

NavigationItem::NavigationItem(QObject *parent) : QObject(parent) {}

NavigationItem::~NavigationItem()
{
    delete m_titleView;
}

void NavigationItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void NavigationItem::setTitleView(QWidget *view)
{
    if (view == m_titleView)
        return;
    if (m_titleView) {
        m_titleView->hide();
        m_titleView->deleteLater();
    }
    m_titleView = view;
    Q_EMIT changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item, bool animated)
{
    setLeftBarButtonItems(item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{}, animated);
}

QList<BarButtonItem *> NavigationItem::leftBarButtonItems() const
{
    return livePointers(m_left);
}

void NavigationItem::setLeftBarButtonItems(const QList<BarButtonItem *> &items, bool)
{
    release(m_left, items);
    m_left.clear();
    for (BarButtonItem *item : items) {
        adopt(item);
        m_left.append(item);
    }
    Q_EMIT changed();
}

QList<BarButtonItem *> NavigationItem::rightBarButtonItems() const
{
    return livePointers(m_right);
}

void NavigationItem::setRightBarButtonItem(BarButtonItem *item, bool animated)
{
    setRightBarButtonItems(item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{}, animated);
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem *> &items, bool)
{
    release(m_right, items);
    m_right.clear();
    for (BarButtonItem *item : items) {
        adopt(item);
        m_right.append(item);
    }
    Q_EMIT changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItem *item)
{
    release({m_back}, {item});
    adopt(item);
    m_back = item;
    Q_EMIT changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    if (hides == m_hidesBackButton)
        return;
    m_hidesBackButton = hides;
    Q_EMIT changed();
}

void NavigationItem::adopt(BarButtonItem *item)
{
    if (!item)
        return;
    if (!item->parent())
        item->setParent(this);
    connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
}


void NavigationItem::release(const QList<QPointer<BarButtonItem>> &old, const QList<BarButtonItem *> &kept)
{
    for (const auto &item : old) {
        if (item && item->parent() == this && !kept.contains(item.data())) {
            if (QWidget *view = item->customView())
                view->hide();
            item->deleteLater();
        }
    }
}
