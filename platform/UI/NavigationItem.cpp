/*
 * Holds what a screen puts in the bar and reports alterations through the one changed() signal.
 * The title, title view and back button setters stay quiet when given the value they already have,
 * while the bar item setters emit on each call. Bar items pass through adopt(), which ties their
 * own changes to that signal, and the lists hold guarded pointers, so an item deleted elsewhere
 * drops out of the list getters.
 */
#include "NavigationItem.h"

#include "PointerList.h"

NavigationItem::NavigationItem(QObject *parent) : QObject(parent) {}

NavigationItem::~NavigationItem()
{
    // A view may already have been deleted, for instance by a parent it got later; its guarded
    // pointer is then null and the delete does nothing.
    for (const auto &view : std::as_const(m_ownedTitleViews))
        delete view.data();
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
    if (m_titleView)
        m_titleView->hide();
    // The contains check keeps a view that is swapped back in from being listed twice.
    if (view && !view->parent() && !m_ownedTitleViews.contains(view))
        m_ownedTitleViews.append(view);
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
    m_right.clear();
    for (BarButtonItem *item : items) {
        adopt(item);
        m_right.append(item);
    }
    Q_EMIT changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItem *item)
{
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
    // The unique connection keeps an item that is set again from emitting changed() twice for one
    // change.
    connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
}

