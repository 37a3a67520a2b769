#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "OfflineDirectory/OfflineDirectory.h"

// The program's recorded webcam directory as the tests serve it: the same 120 webcams and places,
// but a few webcams carry members that are missing, null or of the wrong kind (see quirk()); the
// ones at 100 and above include objects without a usable id.
class DirectoryFixtures final {
public:
    DirectoryFixtures() = delete;

    using Camera = OfflineDirectory::Camera;
    using Place = OfflineDirectory::Place;

    static constexpr int kWebcamCount = OfflineDirectory::kWebcamCount;
    // The first webcams of the "new" and "popular" orders that all carry a usable id.
    static constexpr int kValidPrefix = 100;

    static const QList<Camera> &cameras();
    static QString webcamId(int index);
    // The webcam object as the directory gives it, quirk included; addresses point below `base`.
    static QJsonObject webcamObject(const Camera &camera, const QString &base);
    // A well-formed webcam object with the camera's quirk put in.
    static QJsonObject withQuirk(QJsonObject webcam, const Camera &camera, const QString &base);
    // What is odd about a webcam's object, "" for a plain one.
    static QString quirk(int index);

    // {"status": "ok", "webcams": {"count": count, "webcam": [...]}}.
    static QByteArray answer(const QJsonArray &webcams, qint64 count);
    static QByteArray answer(const QList<Camera> &cameras, qint64 count, const QString &base);

    static const QList<Place> &places();
    static QJsonObject placeObject(const Place &place);
};
