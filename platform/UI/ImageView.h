#pragma once

#include <QEasingCurve>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

// Shows one image in its bounds: stretched to fill them, as large as fits in them with its
// proportions kept, or at its own size against one edge. A new image may fade in over the one
// shown.
class ImageView : public QWidget {
    Q_OBJECT

public:
    enum ContentMode { ScaleToFill = 0, Center = 1, Left = 2, Right = 3, ScaleAspectFit = 4 };

    explicit ImageView(const QImage &image = QImage(), QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // The image fades in over the one shown, over the time given. An image that comes while a fade
    // runs starts a new fade from the image that was fading in; the older one is dropped.
    void setImage(const QImage &image, double fadeSeconds, const QEasingCurve &curve = QEasingCurve::InOutQuad);
    bool isFading() const { return !m_fadingOut.isNull(); }
    // The running fade, which the view owns; null when none runs.
    QVariantAnimation *fadeAnimation() const { return m_fade; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // An image scaled to the pixels it was last drawn on: repaints at the same place (the frames of
    // a fade, a scrolled list) draw it without scaling it again.
    struct Scaled {
        qint64 key = 0;
        QSize size;
        QImage image;
    };

    void endFade();
    QRectF targetRect(const QImage &image) const;
    // Opaque while what it paints covers it: its repaints then leave the views beneath alone.
    void updateOpaque();
    // drawnAgain: the image is drawn again at the same place soon (a fade runs), so a scaled copy
    // pays at once.
    static void drawImage(QPainter &painter, const QRectF &target, const QImage &image, Scaled &scaled,
                          bool drawnAgain);

    QImage m_image;
    ContentMode m_contentMode = ScaleToFill;
    QImage m_fadingOut;
    qreal m_fadeProgress = 1;
    int m_fadeGeneration = 0;
    QPointer<QVariantAnimation> m_fade;
    Scaled m_scaledImage;
    Scaled m_scaledFadingOut;
};
