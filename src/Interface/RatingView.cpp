#include "RatingView.h"

#include <cmath>

#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>

#include "Foundation/Bundle.h"

namespace {
QLabel *imageView(const QString &name, QWidget *parent)
{
    auto *view = new QLabel(parent);
    const QImage image = Bundle::imageNamed(name);
    view->setPixmap(QPixmap::fromImage(image));
    view->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->setGeometry(QRect(QPoint(0, 0), image.deviceIndependentSize().toSize()));
    view->setProperty("starsImage", image);
    return view;
}

// The stars at the given size, drawn from the image at the screen's resolution.
void showStarsAt(QLabel *view, const QSizeF &size)
{
    const QImage image = view->property("starsImage").value<QImage>();
    if (image.isNull())
        return;
    const qreal ratio = image.devicePixelRatio();
    QImage scaled = image.scaled((size * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    view->setPixmap(QPixmap::fromImage(scaled));
}
} // namespace

RatingView::RatingView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    m_backgroundImageView = imageView(QStringLiteral("StarsBackground.png"), this);
    m_foregroundImageView = imageView(QStringLiteral("StarsForeground.png"), this);
    m_imageSize = m_backgroundImageView->size();
    setGeometry(frame);
    layoutStars();
}

void RatingView::setRating(float rating)
{
    m_rating = rating;
    // A negative rating would make a negative width; it shows as no stars.
    const double share = std::max(0.0, double(rating) / 5.0);
    const int width = int(std::lround(m_backgroundImageView->width() * share));
    m_foregroundImageView->setGeometry(0, m_backgroundImageView->y(), width, m_backgroundImageView->height());
}

void RatingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutStars();
}

// The five stars keep their shape: as large as the view holds up to their own size, so a view
// smaller than the images shows all of them, and every share of a star lands on its star.
void RatingView::layoutStars()
{
    if (m_imageSize.isEmpty())
        return;
    qreal scale = 1;
    if (width() > 0 && height() > 0)
        scale = std::min({1.0, qreal(width()) / m_imageSize.width(), qreal(height()) / m_imageSize.height()});
    const QSize size = (QSizeF(m_imageSize) * scale).toSize();
    if (size == m_backgroundImageView->size())
        return;
    const int top = height() > size.height() ? (height() - size.height()) / 2 : 0;
    m_backgroundImageView->setGeometry(0, top, size.width(), size.height());
    showStarsAt(m_backgroundImageView, size);
    showStarsAt(m_foregroundImageView, size);
    setRating(m_rating);
}
