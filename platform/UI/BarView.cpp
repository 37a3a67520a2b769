/*
 * Draws a bar's background and looks after the widgets of the items it shows, as a base for
 * concrete bars. The setters store their value and ask for a repaint; paintEvent then goes through
 * the virtual drawBackground, which falls back on the platform gradient. m_shown holds what is on
 * the bar now, while m_own marks the widgets that stay its children after they leave the display.
 */
#include "BarView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include "BarButtonItem.h"
#include "Device.h"

BarView::BarView(QWidget *parent) : QWidget(parent)
{
    // sizeHint takes its height from the device, so the layout has to ask again when the status
    // bar turns.
    connect(&Device::currentDevice(), &Device::statusBarOrientationChanged, this, [this] { updateGeometry(); });
}

BarView::~BarView()
{
    // Must happen before ~QWidget runs, which deletes whatever is still a child of the bar.
    detachItemWidgets();
}

void BarView::setBarStyle(int style)
{
    m_barStyle = style;
    // Plain items take the bar's palette: light on a black bar, dimmed while disabled.
    QPalette colours;
    if (style == BarStyleBlack) {
        for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
            colours.setColor(QPalette::Active, role, Qt::white);
            colours.setColor(QPalette::Inactive, role, Qt::white);
            colours.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 80));
        }
    }
    setPalette(colours);
    update();
}

void BarView::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    update();
    Q_EMIT translucentChanged(translucent);
}

void BarView::setOpaque(bool opaque)
{
    m_opaque = opaque;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

void BarView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

int BarView::standardHeight()
{
    const Device &device = Device::currentDevice();
    return !device.isPad() && device.isStatusBarLandscape() ? 32 : 44;
}

QSize BarView::sizeHint() const
{
    return {320, standardHeight()};
}

void BarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawBackground(painter, rect(), m_barStyle);
}

void BarView::drawBackground(QPainter &painter, const QRect &rect, int barStyle)
{
    drawPlatformBackground(painter, rect, barStyle);
}

void BarView::drawPlatformBackground(QPainter &painter, const QRect &rect, int barStyle)
{
    // A fully clear colour leaves the bar without gradient and bottom line.
    if (m_backgroundColor.isValid()) {
        painter.fillRect(rect, m_backgroundColor);
        if (m_backgroundColor.alpha() == 0)
            return;
    }
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    const int alpha = m_translucent ? 200 : 255;
    if (barStyle == BarStyleDefault) {
        gradient.setColorAt(0, QColor(176, 188, 205, alpha));
        gradient.setColorAt(1, QColor(109, 132, 162, alpha));
    } else {
        gradient.setColorAt(0, QColor(64, 64, 64, alpha));
        gradient.setColorAt(1, QColor(8, 8, 8, alpha));
    }
    painter.fillRect(rect, gradient);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
}

void BarView::showItemWidgets(const QList<QWidget *> &widgets)
{
    // An entry reads null once its widget is deleted, and a widget that has another parent by now
    // is left alone.
    for (const auto &old : std::as_const(m_shown)) {
        if (old && !widgets.contains(old.data()) && old->parentWidget() == this) {
            old->hide();
            if (!m_own.contains(old.data()))
                old->setParent(nullptr);
        }
    }
    m_shown.clear();
    for (QWidget *widget : widgets) {
        // setParent hides the widget it moves, so show has to come after it.
        if (widget->parentWidget() != this)
            widget->setParent(this);
        widget->show();
        widget->raise();
        m_shown.append(widget);
    }
}

QSize BarView::itemSize(BarButtonItem *item, QWidget *widget)
{
    // A size counts only if it was set explicitly and is not empty; otherwise the hint does. The
    // item's width then replaces the width alone: a hint of 60x30 with an item width of 100 gives
    // 100x30.
    QSize size = widget->size();
    if (size.isEmpty() || !widget->testAttribute(Qt::WA_Resized))
        size = widget->sizeHint();
    if (item->width() > 0)
        size.setWidth(item->width());
    return size;
}

// Item widgets belong to their items, so they must outlive the bar.
void BarView::detachItemWidgets()
{
    for (const auto &widget : std::as_const(m_shown)) {
        if (widget && widget->parentWidget() == this && !m_own.contains(widget.data())) {
            widget->hide();
            widget->setParent(nullptr);
        }
    }
    m_shown.clear();
}
