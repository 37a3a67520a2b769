#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "BarButtonItem.h"

// What a screen shows in the navigation bar while it is on top: a title or a title view, bar items
// on either side, and the back item the next screen shows for it.
//
// Ownership: an item or title view handed over without a parent becomes the navigation item's and
// lives as long as it does; one with a parent stays its parent's. Replacing an item or a title view
// never deletes it, so a screen may keep its buttons and swap them back in later.
class NavigationItem : public QObject {
    Q_OBJECT

public:
    explicit NavigationItem(QObject *parent = nullptr);
    ~NavigationItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    QWidget *titleView() const { return m_titleView; }
    // Null shows the plain title.
    void setTitleView(QWidget *view);

    BarButtonItem *leftBarButtonItem() const { return m_left.isEmpty() ? nullptr : m_left.first().data(); }
    void setLeftBarButtonItem(BarButtonItem *item, bool animated = false);
    QList<BarButtonItem *> leftBarButtonItems() const;
    void setLeftBarButtonItems(const QList<BarButtonItem *> &items, bool animated = false);

    BarButtonItem *rightBarButtonItem() const { return m_right.isEmpty() ? nullptr : m_right.first().data(); }
    void setRightBarButtonItem(BarButtonItem *item, bool animated = false);
    QList<BarButtonItem *> rightBarButtonItems() const;
    void setRightBarButtonItems(const QList<BarButtonItem *> &items, bool animated = false);

    // Shown by the next screen's bar in place of the default back button.
    BarButtonItem *backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(BarButtonItem *item);

    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);

Q_SIGNALS:
    void changed();

private:
    void adopt(BarButtonItem *item);

    // Parentless title views handed over; QWidgets cannot take this object as their parent.
    QList<QPointer<QWidget>> m_ownedTitleViews;

    QString m_title;
    QPointer<QWidget> m_titleView;
    QList<QPointer<BarButtonItem>> m_left;
    QList<QPointer<BarButtonItem>> m_right;
    QPointer<BarButtonItem> m_back;
    bool m_hidesBackButton = false;
};
