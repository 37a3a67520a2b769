#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

// The bar of tabs at the bottom of a tab bar controller, 49 points high: one item per tab with an
// image over its title, the selected one lit. A left click on an item sends itemClicked; setting
// the selection in code sends nothing.
class TabBar : public QWidget {
    Q_OBJECT

public:
    struct Item {
        QString title;
        // Drawn as a mask: its alpha makes the shape, lit when selected and grey otherwise.
        QImage image;
    };

    static constexpr int Height = 49;

    explicit TabBar(QWidget *parent = nullptr);

    QList<Item> items() const { return m_items; }
    void setItems(const QList<Item> &items);
    void setItem(int index, const Item &item);

    // -1 when none.
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    QRect rectForItemAtIndex(int index) const;
    // -1 outside every item.
    int indexAtPoint(const QPoint &point) const;

    QSize sizeHint() const override { return {320, Height}; }

    // The bold font a title is drawn in: 10 pixels, smaller down to 8 while it does not fit the
    // width; what still does not fit ends in an ellipsis.
    QFont titleFont(const QString &title, int width) const;

Q_SIGNALS:
    void itemClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // A screen reader hears the tabs' titles, and which one is chosen.
    void updateAccessibleText();
    void drawItem(QPainter &painter, int index);

    QList<Item> m_items;
    int m_selectedIndex = -1;
};
