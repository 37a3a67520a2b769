#pragma once

#include <functional>

#include <QList>
#include <QPointer>
#include <QUrl>

#include "Foundation/TextKey.h"
#include "Maps/LocationCoordinate.h"
#include "UI/ActionSheet.h"

class BarButtonItem;
class QObject;
class QWidget;

// The outside programs a map screen opens its position in: the web map, always, and the programs
// this desktop has a handler for: a map program for "geo:" links and the two map programs of their
// own schemes. A failed open says why in an alert. An instance is a screen's sheet of them.
class ExternalMaps final {
public:
    struct Program {
        TextKey title;
        QUrl url;
    };

    // "geo:latitude,longitude?z=15", six decimals in the C locale.
    static QUrl geoURL(const LocationCoordinate &coordinate);
    static QUrl googleMapsURL(const LocationCoordinate &coordinate);
    static QUrl offlineMapsURL(const LocationCoordinate &coordinate);
    // The outside programs that can take the position now, in the sheet's order.
    static QList<Program> installedPrograms(const LocationCoordinate &coordinate);

    // Hands the address to the desktop; when nothing takes it, an alert tells why. An invalid address
    // is a web map the settings name no host for. The opener's own failure, known only once it ends,
    // is told over `owner` while it lives.
    static bool open(const QUrl &url, QObject *owner = nullptr);

    // The sheet: the web map first, then the programs installed now, Cancel last. On a tablet it shows
    // in a popover at the bar item, else over the view; nothing while it shows in a popover. Choosing
    // the web map runs webMap; a program opens its address (the one offered, whatever the desktop
    // learns meanwhile).
    void showSheet(const LocationCoordinate &coordinate, BarButtonItem *item, QWidget *view, QObject *owner,
                   std::function<void()> webMap);
    // Closes a sheet shown in a popover, as a tap beside it would.
    void dismissSheet();
    ActionSheet *sheet() const { return m_sheet; }
    // The sheet shows in a popover.
    bool sheetVisible() const { return m_sheetVisible; }

private:
    QPointer<ActionSheet> m_sheet;
    bool m_sheetVisible = false;
};
