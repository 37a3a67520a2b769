#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The recorded content of the loopback webcam directory: 120 webcams spread over 32 places in 16
// countries, and the places of the geographic service. Generated the same way on every run. Webcam
// i (0 to 119) has the id 1234500000 + 37 i; every third has a live image, every fifth a motion-JPEG
// stream, every fourth a time-lapse. A few webcams carry members that are missing, null or of the
// wrong kind (see quirk()); the ones at 100 and above include objects without a usable id.
class DirectoryFixtures final {
public:
    DirectoryFixtures() = delete;

    static constexpr int kWebcamCount = 120;
    // The first webcams of the "new" and "popular" orders that all carry a usable id.
    static constexpr int kValidPrefix = 100;

    struct Camera {
        int index = 0;
        QString id;
        QString title;
        double latitude = 0;
        double longitude = 0;
        QString country; // ISO code
        QString city;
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
    // What is odd about a webcam's object, "" for a plain one.
    static QString quirk(int index);

    // {"status": "ok", "webcams": {"count": count, "webcam": [...]}}.
    static QByteArray answer(const QJsonArray &webcams, qint64 count);
    static QByteArray answer(const QList<Camera> &cameras, qint64 count, const QString &base);

    static const QList<Place> &places();
    static QJsonObject placeObject(const Place &place);

    // An image whose colours follow the text, for image addresses.
    static QImage image(const QString &seed, int width, int height);
    static QByteArray jpeg(const QString &seed, int width, int height);
    static QByteArray png(const QString &seed, int width, int height);
};
