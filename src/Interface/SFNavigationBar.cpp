/*
 * Paints the default bar style from an image and leaves other styles to the base class.
 */
#include "SFNavigationBar.h"

#include <QPainter>

#include "Foundation/Bundle.h"

SFNavigationBar::SFNavigationBar(QWidget *parent) : NavigationBar(parent) {}

void SFNavigationBar::drawBackground(QPainter &painter, const QRect &rect, int barStyle)
{
    if (barStyle != BarStyleDefault) {
        NavigationBar::drawBackground(painter, rect, barStyle);
        return;
    }
    // The image is scaled to rect whatever its own proportions.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, Bundle::imageNamed(QStringLiteral("bg.png")));
}
