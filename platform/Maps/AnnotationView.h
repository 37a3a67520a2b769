#pragma once

#include <memory>

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QWidget>

class Annotation;
class MapView;

// The widget that marks an annotation on a map. The map places it so that its centre stands on
// the annotation's point, moved by centerOffset; the view sets its own size (from its image, or
// with resize). A map reuses views by their identifier: a view whose annotation leaves the visible
// area waits, hidden, until dequeueReusableAnnotationViewWithIdentifier hands it out again.
//
// "Enabled" in the map's sense (the view may be selected) is selectionEnabled; QWidget's own
// enabled state stays what it is for the widgets inside the view.
class AnnotationView : public QWidget {
    Q_OBJECT

public:
    explicit AnnotationView(std::shared_ptr<Annotation> annotation = nullptr,
                            const QString &reuseIdentifier = QString(), QWidget *parent = nullptr);
    ~AnnotationView() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    std::shared_ptr<Annotation> annotation() const { return m_annotation; }
    virtual void setAnnotation(std::shared_ptr<Annotation> annotation);
    // The map the view is on, or null.
    MapView *mapView() const;

    // Called by the map before it hands the view out again.
    virtual void prepareForReuse();
    // Called each time the map puts the view on the map for an annotation, once it is placed.
    virtual void didMoveToMap() {}

    // Drawn centred; the view takes the image's size.
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    QPointF centerOffset() const { return m_centerOffset; }
    void setCenterOffset(const QPointF &offset);
    // Moves the standard callout's arrow from the view's top centre.
    QPointF calloutOffset() const { return m_calloutOffset; }
    void setCalloutOffset(const QPointF &offset) { m_calloutOffset = offset; }

    bool isSelectionEnabled() const { return m_selectionEnabled; }
    void setSelectionEnabled(bool enabled) { m_selectionEnabled = enabled; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);

    // The standard callout shows the annotation's title and subtitle with these accessories beside
    // them when the view is selected. The view takes the accessories; a button among them reports
    // its clicks to the map's delegate.
    bool canShowCallout() const { return m_canShowCallout; }
    void setCanShowCallout(bool shows) { m_canShowCallout = shows; }
    QWidget *leftCalloutAccessoryView() const { return m_leftAccessory; }
    void setLeftCalloutAccessoryView(QWidget *view);
    QWidget *rightCalloutAccessoryView() const { return m_rightAccessory; }
    void setRightCalloutAccessoryView(QWidget *view);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Shifts the view from its place on the map, for animations (a dropping pin).
    void setPlacementShift(const QPointF &shift);
    QPointF placementShift() const { return m_placementShift; }

private:
    friend class MapView;
    void replaceAccessory(QPointer<QWidget> &slot, QWidget *view);

    std::shared_ptr<Annotation> m_annotation;
    QString m_reuseIdentifier;
    QPointer<MapView> m_mapView;
    QImage m_image;
    QPointF m_centerOffset;
    QPointF m_calloutOffset;
    QPointF m_placementShift;
    bool m_selectionEnabled = true;
    bool m_selected = false;
    bool m_canShowCallout = false;
    QPointer<QWidget> m_leftAccessory;
    QPointer<QWidget> m_rightAccessory;
};
