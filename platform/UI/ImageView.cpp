/*
 * Draws an image placed by its content mode and can cross-fade from the old image to a new one. A
 * fade keeps the old image in m_fadingOut while an Animator moves m_fadeProgress from 0 to 1, and
 * endFade() drops it again. Each of the two images has its own scaled copy, so that repaints need
 * not scale anew. Changes of image, mode, size or fade go through updateOpaque(), because Qt must
 * know whether the painting covers the whole widget.
 */
#include "ImageView.h"

#include <QPainter>

#include "Animator.h"

ImageView::ImageView(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
{
    setAttribute(Qt::WA_TranslucentBackground);
    updateOpaque();
}

void ImageView::setImage(const QImage &image)
{
    endFade();
    m_image = image;
    updateOpaque();
    update();
}

void ImageView::setImage(const QImage &image, double fadeSeconds, const QEasingCurve &curve)
{
    // When a fade is still running, the new one starts from the image that was coming up, at full
    // strength; the older one is dropped by endFade().
    const QImage shown = m_image;
    endFade();
    m_image = image;
    update();
    if (shown.isNull() || Animator::milliseconds(fadeSeconds) == 0) {
        updateOpaque();
        return;
    }
    m_fadingOut = shown;
    // The old image takes its scaled copy along, and m_scaledImage gets the empty one that
    // endFade() left.
    std::swap(m_scaledFadingOut, m_scaledImage);
    m_fadeProgress = 0;
    updateOpaque();
    // Callbacks carry the number of their fade, so a late one from an earlier fade cannot move or
    // end this one.
    const int generation = ++m_fadeGeneration;
    m_fade = Animator::drive(this, fadeSeconds, [this, generation](qreal progress) {
        if (generation != m_fadeGeneration)
            return;
        m_fadeProgress = progress;
        update();
    }, [this, generation] {
        if (generation == m_fadeGeneration)
            endFade();
    }, curve);
}

void ImageView::endFade()
{
    ++m_fadeGeneration;
    if (m_fade)
        m_fade->stop();
    m_fade = nullptr;
    if (!m_fadingOut.isNull())
        update();
    m_fadingOut = QImage();
    m_scaledFadingOut = Scaled();
    m_fadeProgress = 1;
    updateOpaque();
}

void ImageView::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    updateOpaque();
    update();
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateOpaque();
}

// With the opaque attribute Qt paints nothing beneath the widget, so it may be set only while
// every pixel gets covered. During a fade the old image must cover as well, since the new one is
// still partly transparent.
void ImageView::updateOpaque()
{
    const auto covers = [this](const QImage &image) {
        return !image.hasAlphaChannel() && targetRect(image).contains(QRectF(rect()));
    };
    const bool opaque = !m_image.isNull() && !rect().isEmpty() && covers(m_image)
                        && (m_fadingOut.isNull() || covers(m_fadingOut));
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// For example, a 400x300 image in a 200x200 view with ScaleAspectFit becomes 200x150 with its top
// at 25. The modes that do not scale keep the image's own size, which may reach beyond the view.
QRectF ImageView::targetRect(const QImage &image) const
{
    const QRectF bounds = rect();
    if (m_contentMode == ScaleToFill)
        return bounds;
    QSizeF size = image.deviceIndependentSize();
    if (m_contentMode == ScaleAspectFit)
        size.scale(bounds.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveTop(bounds.top() + (bounds.height() - target.height()) / 2);
    switch (m_contentMode) {
    case Left:
        target.moveLeft(bounds.left());
        break;
    case Right:
        target.moveRight(bounds.right());
        break;
    default:
        target.moveLeft(bounds.left() + (bounds.width() - target.width()) / 2);
        break;
    }
    return target;
}

void ImageView::drawImage(QPainter &painter, const QRectF &target, const QImage &image, Scaled &scaled,
                          bool drawnAgain)
{
    // Only where the target lies on whole pixels, and the painter only moves: a scaled or turned
    // painter, or a target between pixels, is left to the painter's own scaling.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform &transform = painter.worldTransform();
    const QRectF pixels(target.topLeft() * ratio, target.size() * ratio);
    const QRect whole = pixels.toRect();
    const auto onPixel = [](qreal value) { return qAbs(value - qRound(value)) < 0.01; };
    // At a ratio of 1.5 a target 101 wide covers 151.5 pixels and goes to the painter. An image
    // that already has the target's pixel size needs no copy.
    if (transform.type() > QTransform::TxTranslate || !onPixel(transform.dx()) || !onPixel(transform.dy())
        || !onPixel(pixels.left()) || !onPixel(pixels.top()) || !onPixel(pixels.width()) || !onPixel(pixels.height())
        || whole.isEmpty() || whole.size() == image.size()) {
        painter.drawImage(target, image);
        return;
    }
    // An image drawn once (a stream's frame without a fade) is cheaper drawn scaled by the painter;
    // one drawn again at the same place keeps a scaled copy.
    if (scaled.key != image.cacheKey() || scaled.size != whole.size()) {
        // Only the key and size are noted at first; the next paint that finds them unchanged gets
        // past this block and makes the copy. In a fade the copy is made at once.
        scaled = Scaled{image.cacheKey(), whole.size(), QImage()};
        if (!drawnAgain) {
            painter.drawImage(target, image);
            return;
        }
    }
    if (scaled.image.isNull()) {
        scaled.image = image.scaled(whole.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // At a ratio of 2 a copy of 400 pixels then fills 200 units; without this it would be
        // drawn twice as large.
        scaled.image.setDevicePixelRatio(ratio);
    }
    painter.drawImage(target.topLeft(), scaled.image);
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() && m_fadingOut.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The old image stays whole beneath while the new one comes up over it.
    const bool fading = !m_fadingOut.isNull();
    if (fading) {
        drawImage(painter, targetRect(m_fadingOut), m_fadingOut, m_scaledFadingOut, true);
        // At a progress of 0.25 an opaque new image counts for a quarter and the old one beneath
        // for the rest.
        painter.setOpacity(m_fadeProgress);
    }
    if (!m_image.isNull())
        drawImage(painter, targetRect(m_image), m_image, m_scaledImage, fading);
}
