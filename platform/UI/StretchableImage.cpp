/*
 * Draws an image into a rectangle of another size while its caps keep their proportions. Each axis
 * is cut into slices on its own, and draw paints every pairing of a horizontal with a vertical
 * slice, up to nine pieces.
 */
#include "StretchableImage.h"

#include <QList>
#include <QPainter>

namespace {

struct Slice {
    qreal source; // in points
    qreal sourceLength;
    qreal target;
    qreal targetLength;
};

// The three slices of one axis; without a cap the whole length scales.
QList<Slice> slices(qreal imageLength, int cap, qreal targetLength)
{
    if (cap <= 0 || cap + 1 > imageLength)
        return {{0, imageLength, 0, targetLength}};
    // For length 21 and cap 10, rest is 10. A target of 100 gives 10, 80 and 10. A target of 10
    // has no room for a middle, so squeeze is 10 / 20 = 0.5 and the caps shrink to 5 each.
    const qreal rest = imageLength - cap - 1;
    const qreal middle = qMax<qreal>(0, targetLength - cap - rest);
    const qreal squeeze = middle > 0 ? 1.0 : targetLength / (cap + rest);
    return {{0, qreal(cap), 0, cap * squeeze},
            {qreal(cap), 1, cap * squeeze, middle},
            {cap + 1.0, rest, cap * squeeze + middle, rest * squeeze}};
}

} // namespace

StretchableImage::StretchableImage(const QImage &image, int leftCapWidth, int topCapHeight)
    : m_image(image), m_leftCap(leftCapWidth), m_topCap(topCapHeight)
{
}

QSizeF StretchableImage::size() const
{
    return m_image.deviceIndependentSize();
}

void StretchableImage::draw(QPainter &painter, const QRectF &rect) const
{
    if (m_image.isNull() || rect.isEmpty())
        return;
    const qreal ratio = m_image.devicePixelRatio();
    const QSizeF points = size();
    for (const Slice &x : slices(points.width(), m_leftCap, rect.width())) {
        for (const Slice &y : slices(points.height(), m_topCap, rect.height())) {
            if (x.targetLength <= 0 || y.targetLength <= 0)
                continue;
            const QRectF target(rect.x() + x.target, rect.y() + y.target, x.targetLength, y.targetLength);
            // Source rectangles are in the image's pixels, while slices are in points.
            const QRectF source(x.source * ratio, y.source * ratio, x.sourceLength * ratio, y.sourceLength * ratio);
            painter.drawImage(target, m_image, source);
        }
    }
}
