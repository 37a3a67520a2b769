#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class BarButtonItem;

// What navigation bars and toolbars share: the bar style, the background they draw and the widgets
// of the items they show.
class BarView : public QWidget {
    Q_OBJECT

public:
    enum BarStyle { BarStyleDefault = 0, BarStyleBlack = 1 };

    explicit BarView(QWidget *parent = nullptr);
    ~BarView() override;

    int barStyle() const { return m_barStyle; }
    void setBarStyle(int style);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque);
    // Invalid: the bar's own background.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    // 44, or 32 on a phone while the status bar is in landscape.
    static int standardHeight();
    QSize sizeHint() const override;

Q_SIGNALS:
    // A translucent bar lies over the content under it; containers lay out again.
    void translucentChanged(bool translucent);

protected:
    void paintEvent(QPaintEvent *event) override;
    // The bar's background for the style; subclasses draw their own look.
    virtual void drawBackground(QPainter &painter, const QRect &rect, int barStyle);
    void drawPlatformBackground(QPainter &painter, const QRect &rect, int barStyle);

    // Shows these item widgets from now on and hides the ones shown before that are not among them.
    // Item widgets belong to their items: the bar gives back those it no longer shows, and all of
    // them when it goes; a widget the bar made for itself is only hidden.
    void showItemWidgets(const QList<QWidget *> &widgets);
    void addOwnWidget(QWidget *widget) { m_own.append(widget); }
    static QSize itemSize(BarButtonItem *item, QWidget *widget);

private:
    void detachItemWidgets();

    int m_barStyle = BarStyleDefault;
    bool m_translucent = false;
    bool m_opaque = true;
    QColor m_backgroundColor;
    QList<QPointer<QWidget>> m_shown;
    QList<QWidget *> m_own;
};
