/*
 * Paints one named bundle image stretched over the whole widget and repaints when the name
 * changes; followOrientation picks the name, and an empty one leaves the widget clear.
 */
#include "MapInternalFrameView.h"

#include <QPainter>

#include "Foundation/Bundle.h"
#include "UI/StretchableImage.h"

MapInternalFrameView::MapInternalFrameView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MapInternalFrameView::setImageName(const QString &name)
{
    m_imageName = name;
    update();
}

QString MapInternalFrameView::imageNameForLandscape(bool landscape)
{
    return landscape ? QStringLiteral("map_frame_landscape.png") : QStringLiteral("map_frame.png");
}

void MapInternalFrameView::followOrientation(InterfaceOrientation orientation)
{
    setImageName(Device::currentDevice().isPad() ? imageNameForLandscape(isLandscape(orientation)) : QString());
}

void MapInternalFrameView::paintEvent(QPaintEvent *)
{
    if (m_imageName.isEmpty())
        return;
    const QImage image = Bundle::imageNamed(m_imageName);
    if (image.isNull())
        return;
    // Caps are measured in points, so pixels are divided by the image's ratio: 200 x 100 pixels at
    // ratio 2 are 100 x 50 points, giving caps of 50 and 25.
    const QSizeF points = QSizeF(image.size()) / image.devicePixelRatio();
    QPainter painter(this);
    StretchableImage(image, int(points.width() / 2), int(points.height() / 2)).draw(painter, QRectF(rect()));
}
