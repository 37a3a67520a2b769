#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Clock.h"

// A thumbnail in the image cache for every bookmark of the model, as a visit of the list would have
// left it: a sky over hills, in a light of the bookmark's own, so rows and tiles can be told apart.
inline bool writeBookmarkThumbnails()
{
    for (const auto &webcam : LocationsList::sharedLocationsList()->bookmarkLocations()) {
        const int n = webcam->webcamtravelid().toInt();
        QImage picture(160, 120, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 80);
        sky.setColorAt(0, QColor::fromHsv((200 + 23 * n) % 360, 120, 230));
        sky.setColorAt(1, QColor::fromHsv((200 + 23 * n) % 360, 40, 250));
        painter.fillRect(picture.rect(), sky);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv((90 + 17 * n) % 360, 140, 120));
        painter.drawPolygon(QPolygon({QPoint(0, 120), QPoint(0, 80), QPoint(50 + 7 * (n % 10), 55), QPoint(110, 85),
                                      QPoint(160, 65), QPoint(160, 120)}));
        painter.end();
        const QString path = webcam->getCacheFilename(0);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !picture.save(path, "JPEG"))
            return false;
        // Fetched a minute ago by the program's clock, which a test may have fixed.
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(Clock::now().addSecs(-60), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}
