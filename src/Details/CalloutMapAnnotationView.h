#pragma once

#include <QAbstractButton>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include "Maps/AnnotationView.h"
#include "MyAnnotationImage.h"

class MapView;
class QPainter;

// The large callout of the search maps: the selected webcam's thumbnail in a frame with the
// webcam's title over its top, standing on the marker view it belongs to and popping in when the
// map puts it there. A transparent button over
// the thumbnail reports a tap to the map's delegate (CalloutMapAnnotationViewDelegate). The callout
// itself cannot be selected.
class CalloutMapAnnotationView : public AnnotationView {
    Q_OBJECT

public:
    // Points: tablet, then phone.
    static constexpr QSize kTabletSize{210, 180};
    static constexpr QSize kPhoneSize{111, 95};
    static constexpr QRect kTabletThumbnailRect{13, 13, 184, 138};
    static constexpr QRect kPhoneThumbnailRect{6, 6, 98, 76};
    // The pop-in: to 1.1 (ease out), to 0.95 and to 1 (ease in and out).
    static constexpr double kStepOneSeconds = 0.075;
    static constexpr double kStepTwoSeconds = 0.1;
    static constexpr double kStepThreeSeconds = 0.075;

    CalloutMapAnnotationView(std::shared_ptr<Annotation> annotation, const QString &reuseIdentifier,
                             QWidget *parent = nullptr);

    AnnotationView *parentAnnotationView() const { return m_parentAnnotationView; }
    void setParentAnnotationView(AnnotationView *view) { m_parentAnnotationView = view; }
    // The map whose delegate hears the tap; the map the callout is on while none is set.
    MapView *mapView() const;
    void setMapView(MapView *mapView) { m_mapView = mapView; }
    QPointF offsetFromParent() const { return m_offsetFromParent; }
    void setOffsetFromParent(const QPointF &offset) { m_offsetFromParent = offset; }
    qreal contentHeight() const { return m_contentHeight; }
    void setContentHeight(qreal height) { m_contentHeight = height; }
    QAbstractButton *accessory() const { return m_accessory; }
    QRectF endFrame() const { return m_endFrame; }

    // Sizes the callout and places it above its parent, then redraws.
    void setAnnotation(std::shared_ptr<Annotation> annotation) override;
    // Redraws and shows the button when the request is about the callout webcam's thumbnail.
    void redisplay(const QVariantMap &request);
    void calloutAccessoryTapped();

    void showAccessory();
    void prepareFrameSize();
    void prepareOffset();
    // The translation that keeps the callout's lower edge (where it meets its parent) in place while
    // it is drawn at this scale.
    qreal xTransformForScale() const { return 0; }
    qreal yTransformForScale(qreal scale) const;
    void animateIn();

    // The scale the callout is drawn at now.
    qreal scale() const { return m_scale; }
    QImage thumbnail() const { return m_thumbnail.image(); }
    QRect thumbnailRect() const;
    // The callout webcam's title, written across the thumbnail's top.
    QString title() const;
    QRect titleRect() const;

    void didMoveToMap() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void animateInStepTwo();
    void animateInStepThree();
    void animateTo(qreal scale, double seconds, const QEasingCurve &curve, std::function<void()> then);
    void setScale(qreal scale);
    void followWebcam();
    void drawTitle(QPainter &painter) const;

    QPointer<AnnotationView> m_parentAnnotationView;
    QPointer<MapView> m_mapView;
    QPointF m_offsetFromParent;
    qreal m_contentHeight = 0;
    QAbstractButton *m_accessory = nullptr;
    QRectF m_endFrame;
    qreal m_scale = 1;
    quint64 m_animation = 0;
    MyAnnotationImage m_thumbnail;
};
