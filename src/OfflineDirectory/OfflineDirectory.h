#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The recorded webcam directory that the program serves itself when no directory service is
// configured: 120 webcams spread over 32 places in 17 countries, and the places of the geographic
// service. Generated the same way on every run. Webcam i (0 to 119) has the id 1234500000 + 37 i
// and stands in town i % 32, each webcam of a town looking at a view of its own; every third has a
// live image, every fifth a motion-JPEG stream, every fourth a time-lapse (served as one small movie).
// Every webcam object is well-formed.
class OfflineDirectory final {
public:
    OfflineDirectory() = delete;

    static constexpr int kWebcamCount = 120;

    // What a webcam looks at, which its pictures show.
    enum class Scene { Water, Mountain, Town };

    struct Camera {
        int index = 0;
        QString id;
        QString title;
        double latitude = 0;
        double longitude = 0;
        QString country; // ISO code
        QString city;
        int town = 0; // index among towns()
        Scene scene = Scene::Town;
        int relief = 0;    // the town's land: 0 flat, 1 hills, 2 high mountains
        int buildings = 0; // the town's houses: 0 village to 3 city of towers
        bool live = false;
        bool mjpeg = false;
        bool timelapse = false;
        double lastUpdate = 0;
        qint64 views = 0;
        bool usableId = true; // false: the webcam object carries no decimal text id
    };

    struct Place {
        QString name;
        QString countryName;
        QString countryCode;
        QString adminName1;
        QString lat;
        QString lng;
    };

    static const QList<Camera> &cameras();
    static QString webcamId(int index);
    // The webcam object as the directory gives it; addresses point below `base`.
    static QJsonObject webcamObject(const Camera &camera, const QString &base);

    // {"status": "ok", "webcams": {"count": count, "webcam": [...]}}.
    static QByteArray answer(const QJsonArray &webcams, qint64 count);

    // The time-lapse movie every webcam with one plays: two seconds of a small H.264 picture in MP4
    // with its index first, as the directory's movies come.
    static QByteArray timelapseMovie();

    static const QList<Place> &places();
    // The towns of the webcams, in the order of Camera::town.
    static QList<Place> towns();
    static QJsonObject placeObject(const Place &place);
};
