#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QImage>

#include "OfflineDirectory.h"

// The pictures of the offline directory's webcams, drawn when they are asked for: the sky of the
// place's hour of day over the town's far land, with what the webcam looks at in front (water, a
// mountain or the town's houses), and the webcam's title and the local clock time written on it as
// webcams do (to the second on a stream, so its clock runs). The "daylight" picture shows the place
// by day and by night side by side.
class OfflineDirectoryPicture final {
public:
    OfflineDirectoryPicture() = delete;

    // `kind` ("webcam", "thumbnail", "live", "daylight", ...); `time` is the moment shown.
    static QImage image(const OfflineDirectory::Camera &camera, const QString &kind, int width, int height,
                        const QDateTime &time);
    static QByteArray jpeg(const OfflineDirectory::Camera &camera, const QString &kind, int width, int height,
                           const QDateTime &time);
    static QByteArray png(const OfflineDirectory::Camera &camera, const QString &kind, int width, int height,
                          const QDateTime &time);

    // The title as the caption's line shows it left of the right-hand text: cut with an ellipsis so
    // that a gap stays between them, empty when not even its start fits.
    static QString captionTitle(const QString &title, const QString &right, const QFont &font, double width,
                                double gap);
    // The hour of day (0 to 24) at the camera's place, by its longitude.
    static double localHour(const OfflineDirectory::Camera &camera, const QDateTime &time);
    // The last moment at or before `time` when the place's clock showed `hour`.
    static QDateTime lastLocalTime(const OfflineDirectory::Camera &camera, const QDateTime &time, double hour);
};
