#include "RatingView.h"

#include <cmath>

#include <QLabel>
#include <QPixmap>

#include "Foundation/Bundle.h"

namespace {
QLabel *imageView(const QString &name, QWidget *parent)
{
    auto *view = new QLabel(parent);
    const QImage image = Bundle::imageNamed(name);
    view->setPixmap(QPixmap::fromImage(image));
    view->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->setGeometry(QRect(QPoint(0, 0), image.deviceIndependentSize().toSize()));
    return view;
}
} // namespace

RatingView::RatingView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    m_backgroundImageView = imageView(QStringLiteral("StarsBackground.png"), this);
    m_foregroundImageView = imageView(QStringLiteral("StarsForeground.png"), this);
}

void RatingView::setRating(float rating)
{
    m_rating = rating;
    // A negative rating would make a negative width; it shows as no stars.
    const double share = std::max(0.0, double(rating) / 5.0);
    const int width = int(std::lround(m_backgroundImageView->width() * share));
    m_foregroundImageView->setGeometry(0, 0, width, m_foregroundImageView->height());
}
