#pragma once

#include <functional>

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include "Maps/MapView.h"

// Pictures of screens for a person to look at. A picture is taken only once the screen stands still
// (no animation of its widgets runs, every visible map has the tiles of its view) and what the
// caller waits for (thumbnails, marker images) has come, so that it never shows a placeholder, a
// transition or a map between two zoom levels.
namespace screenpicture {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

inline bool standsStill(const QWidget *screen)
{
    for (const QAbstractAnimation *animation : screen->findChildren<QAbstractAnimation *>()) {
        if (animation->state() == QAbstractAnimation::Running)
            return false;
    }
    for (const MapView *map : screen->findChildren<MapView *>()) {
        if (map->isVisible() && map->isLoadingTiles())
            return false;
    }
    return true;
}

// Waits until the screen stands still and `loaded` holds, then saves the screen as it is drawn.
inline bool save(QWidget *screen, const QString &path, const std::function<bool()> &loaded = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto ready = [&] {
        // Layouts and repaints that the last change posted come first.
        QCoreApplication::sendPostedEvents();
        return standsStill(screen) && (!loaded || loaded());
    };
    if (!QTest::qWaitFor(ready, kTimeout)) {
        qWarning("%s: the screen did not settle in %d ms", qPrintable(path), kTimeout);
        return false;
    }
    return screen->grab().save(path);
}

} // namespace screenpicture
