/*
 * Holds an annotation's look and selection state and draws its image, while the map decides where
 * the view stands. Changes to the centre offset or the placement shift are stored first and then
 * passed to the map, which places the view again; off a map they are just kept. The accessories
 * belong to the view and stay hidden until something else shows them.
 */
#include "AnnotationView.h"

#include <QPainter>

#include "Annotation.h"
#include "MapView.h"

AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation, const QString &reuseIdentifier,
                               QWidget *parent)
    : QWidget(parent), m_annotation(std::move(annotation)), m_reuseIdentifier(reuseIdentifier)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

AnnotationView::~AnnotationView() = default;

MapView *AnnotationView::mapView() const
{
    return m_mapView;
}

void AnnotationView::setAnnotation(std::shared_ptr<Annotation> annotation)
{
    m_annotation = std::move(annotation);
}

// Clears only selection and shift; image, offsets and accessories carry over to the next
// annotation. The shift is set directly, so the map is not asked to place the view here.
void AnnotationView::prepareForReuse()
{
    setSelected(false);
    m_placementShift = {};
}

void AnnotationView::setImage(const QImage &image)
{
    m_image = image;
    // Size in logical pixels: 64 x 64 at ratio 2 gives 32 x 32. A null image keeps the old size.
    if (!image.isNull())
        resize((QSizeF(image.size()) / image.devicePixelRatio()).toSize());
    update();
}

void AnnotationView::setCenterOffset(const QPointF &offset)
{
    m_centerOffset = offset;
    if (m_mapView)
        m_mapView->placeAnnotationView(this);
}

void AnnotationView::setSelected(bool selected, bool)
{
    m_selected = selected;
}

void AnnotationView::setLeftCalloutAccessoryView(QWidget *view)
{
    replaceAccessory(m_leftAccessory, view);
}

void AnnotationView::setRightCalloutAccessoryView(QWidget *view)
{
    replaceAccessory(m_rightAccessory, view);
}

void AnnotationView::replaceAccessory(QPointer<QWidget> &slot, QWidget *view)
{
    // Setting the same widget again must not delete it.
    if (slot == view)
        return;
    // The view took the old one, wherever the callout put it.
    if (slot)
        slot->deleteLater();
    slot = view;
    if (view) {
        view->setParent(this);
        // An explicit hide keeps it from appearing along with its new parent.
        view->hide();
    }
}

void AnnotationView::setPlacementShift(const QPointF &shift)
{
    m_placementShift = shift;
    if (m_mapView)
        m_mapView->placeAnnotationView(this);
}

void AnnotationView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    const QSizeF size = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_image);
}
