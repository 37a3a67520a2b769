#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

// An image that stretches only its middle: the left cap and the right rest keep their width, the
// single column after the left cap fills the gap. A top cap of 0 scales the height as a whole, any
// other value does the same vertically with the row after it.
class StretchableImage {
public:
    StretchableImage() = default;
    StretchableImage(const QImage &image, int leftCapWidth, int topCapHeight);

    bool isNull() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    int leftCapWidth() const { return m_leftCap; }
    int topCapHeight() const { return m_topCap; }
    // Size in points.
    QSizeF size() const;

    void draw(QPainter &painter, const QRectF &rect) const;

private:
    QImage m_image;
    int m_leftCap = 0;
    int m_topCap = 0;
};
