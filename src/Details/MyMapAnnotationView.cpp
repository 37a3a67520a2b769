/*
 * Draws a webcam marker as an icon under a frame and keeps the icon in step with the annotation.
 * setAnnotation, redisplay and paintEvent all go through followWebcam, which hands the marker's
 * current webcam to m_icon, and a webcam new to m_icon is looked up in the image queue. An image
 * that comes later arrives through redisplay, which asks for a repaint.
 */
#include "MyMapAnnotationView.h"

#include <typeinfo>

#include <QPainter>

#include "Foundation/Bundle.h"
#include "MyAnnotation.h"
#include "Networking/ImageRequest.h"

MyMapAnnotationView::MyMapAnnotationView(std::shared_ptr<Annotation> annotation, const QString &reuseIdentifier,
                                         QWidget *parent)
    : AnnotationView(nullptr, reuseIdentifier, parent)
    , m_icon(ImageCacheIcon)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The base was given a null annotation: this override needs m_icon, which is built only after
    // the base.
    setAnnotation(std::move(annotation));
}

void MyMapAnnotationView::setAnnotation(std::shared_ptr<Annotation> annotation)
{
    // Exactly a webcam marker, not a kind derived from it; through a raw pointer typeid calls nothing.
    const Annotation *given = annotation.get();
    const bool marker = given && typeid(*given) == typeid(MyAnnotation);
    AnnotationView::setAnnotation(std::move(annotation));
    resize(marker ? QSize(kSize, kSize) : QSize());
    followWebcam();
    update();
}

void MyMapAnnotationView::redisplay(const QVariantMap &request)
{
    // First, so that the request is compared with the webcam the marker has now.
    followWebcam();
    if (m_icon.takeNotification(request))
        update();
}

void MyMapAnnotationView::followWebcam()
{
    const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation());
    m_icon.setWebcam(marker ? marker->webcam() : nullptr);
}

void MyMapAnnotationView::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    // The marker's webcam may have been changed in place since it was given.
    followWebcam();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage icon = m_icon.image();
    if (!icon.isNull())
        painter.drawImage(QRectF(kIconRect), icon);
    // The frame goes over the icon, and stands alone while there is none.
    painter.drawImage(QRectF(0, 0, kSize, kSize), Bundle::imageNamed(QStringLiteral("map_popover_icon.png")));
}
