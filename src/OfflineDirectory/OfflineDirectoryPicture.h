#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>

#include "OfflineDirectory.h"

// The pictures of the offline directory's webcams, drawn when they are asked for: the sky of the
// place's hour of day over a horizon of hills, water or houses, with the webcam's title and the
// local clock time written on it as webcams do (to the second on a stream, so its clock runs).
class OfflineDirectoryPicture final {
public:
    OfflineDirectoryPicture() = delete;

    // `kind` ("webcam", "thumbnail", "live", ...) varies the picture a little, as the views of one
    // camera differ; `time` is the moment shown.
    static QImage image(const OfflineDirectory::Camera &camera, const QString &kind, int width, int height,
                        const QDateTime &time);
    static QByteArray jpeg(const OfflineDirectory::Camera &camera, const QString &kind, int width, int height,
                           const QDateTime &time);
    static QByteArray png(const OfflineDirectory::Camera &camera, const QString &kind, int width, int height,
                          const QDateTime &time);

    // The hour of day (0 to 24) at the camera's place, by its longitude.
    static double localHour(const OfflineDirectory::Camera &camera, const QDateTime &time);
};
