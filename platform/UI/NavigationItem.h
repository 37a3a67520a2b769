#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "BarButtonItem.h"

// What a screen shows in the navigation bar while it is on top: a title or a title view, bar items
// on either side, and the back item the next screen shows for it.
class NavigationItem : public QObject {
    Q_OBJECT

public:
    explicit NavigationItem(QObject *parent = nullptr);
    ~NavigationItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    QWidget *titleView() const { return m_titleView; }
    // Takes the view; the one before is deleted. Null shows the plain title.
    void setTitleView(QWidget *view);

    // Items without a parent become the navigation item's, and are deleted when replaced; give an
    // item a parent to keep it.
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
    void release(const QList<QPointer<BarButtonItem>> &old, const QList<BarButtonItem *> &kept);

    QString m_title;
    QPointer<QWidget> m_titleView;
    QList<QPointer<BarButtonItem>> m_left;
    QList<QPointer<BarButtonItem>> m_right;
    QPointer<BarButtonItem> m_back;
    bool m_hidesBackButton = false;
};
