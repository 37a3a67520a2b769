#pragma once

#include <QList>
#include <QPointer>

#include "BarView.h"

class NavigationItem;
class QLabel;
class QToolButton;

// The bar above the screens of a navigation stack: shows the top item's title (or title view) and
// bar items, and a back button for the item below when the top item has no left item of its own.
class NavigationBar : public BarView {
    Q_OBJECT

public:
    explicit NavigationBar(QWidget *parent = nullptr);

    void setItems(const QList<NavigationItem *> &items);
    QList<NavigationItem *> items() const;
    NavigationItem *topItem() const;
    NavigationItem *backItem() const;

    // The platform's back button; visible while it is shown.
    QToolButton *backButton() const { return m_backButton; }
    QLabel *titleLabel() const { return m_titleLabel; }

    // Lays out again when an item or a title view asks for it.
    void setNeedsLayout();
    // The room between the items on the left (or the back button) and those on the right, where
    // the title or title view must stay.
    QRect titleArea() const { return m_titleArea; }

Q_SIGNALS:
    void backButtonClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void layoutItems();
    QString backTitle() const;
    int placeRow(const QList<QWidget *> &widgets, const QList<QSize> &sizes, int x, bool fromRight);

    QList<QPointer<NavigationItem>> m_items;
    QToolButton *m_backButton = nullptr;
    QLabel *m_titleLabel = nullptr;
    bool m_layoutPending = false;
    QRect m_titleArea;
};
