#pragma once

#include <QList>
#include <QPointer>

#include "BarView.h"

class BarButtonItem;

// A bar of items in a row; flexible spaces share what the other items leave.
class Toolbar : public BarView {
    Q_OBJECT

public:
    explicit Toolbar(QWidget *parent = nullptr);

    QList<BarButtonItem *> items() const;
    void setItems(const QList<BarButtonItem *> &items, bool animated = false);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutItems();

    QList<QPointer<BarButtonItem>> m_items;
};
