/*
 * Paints a toolbar's background according to two flags and the bar style. Both setters request a
 * repaint, and drawBackground then tests transparency before the style, so a transparent bar
 * paints nothing in any style.
 */
#include "SFToolbar.h"

#include <QPainter>

#include "Foundation/Bundle.h"

SFToolbar::SFToolbar(QWidget *parent) : Toolbar(parent) {}

void SFToolbar::setTransparentBackground(bool transparent)
{
    m_transparentBackground = transparent;
    if (transparent) {
        setBackgroundColor(Qt::transparent);
        setOpaque(false);
        setTranslucent(true);
    }
    update();
}

void SFToolbar::setToolbarImage(bool secondImage)
{
    m_toolbarImage = secondImage;
    update();
}

QString SFToolbar::backgroundImageName() const
{
    if (m_transparentBackground || barStyle() != BarStyleDefault)
        return {};
    return m_toolbarImage ? QStringLiteral("bg2.png") : QStringLiteral("bg.png");
}

void SFToolbar::drawBackground(QPainter &painter, const QRect &rect, int barStyle)
{
    if (m_transparentBackground)
        return;
    if (barStyle != BarStyleDefault) {
        Toolbar::drawBackground(painter, rect, barStyle);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The name depends on barStyle() rather than on the parameter, so both must be the default
    // style here.
    painter.drawImage(rect, Bundle::imageNamed(backgroundImageName()));
}
