#pragma once

#include <memory>

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "Maps/Annotation.h"

class QObject;
class WebcamElement;

// The one marker of every map of the program: a place, a webcam's marker, a search pin or the
// callout of the search maps. Its coordinate is read from latitude and longitude on every call, so
// moving a marker is setting those two.
class MyAnnotation : public Annotation {
public:
    MyAnnotation(double latitude, double longitude);
    static std::shared_ptr<MyAnnotation> initWithLatitude(double latitude, double longitude);

    LocationCoordinate coordinate() const override { return {m_latitude, m_longitude}; }

    double latitude() const { return m_latitude; }
    void setLatitude(double latitude) { m_latitude = latitude; }
    double longitude() const { return m_longitude; }
    void setLongitude(double longitude) { m_longitude = longitude; }
    QString title() const override { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    qint32 position() const { return m_position; }
    void setPosition(qint32 position) { m_position = position; }
    // The screen that made the marker; never followed by the marker.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    // The image request of the webcam's icon shown in a pin's callout; empty for none.
    QVariantMap thumbnail() const { return m_thumbnail; }
    void setThumbnail(const QVariantMap &thumbnail) { m_thumbnail = thumbnail; }
    // The webcam the marker stands for; null for places and pins.
    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam) { m_webcam = webcam; }

    // The image queue's request for the webcam's image of the kind (ImageCacheType): "browseragent",
    // "url", "webcamtravelid", "size", "user", "password"; a value the webcam lacks leaves its key out.
    static QVariantMap imageRequest(const WebcamElement &webcam, int cacheType);

private:
    double m_latitude = 0;
    double m_longitude = 0;
    QString m_title;
    qint32 m_position = 0;
    QPointer<QObject> m_delegate;
    QVariantMap m_thumbnail;
    std::shared_ptr<WebcamElement> m_webcam;
};
