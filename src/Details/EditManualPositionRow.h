#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "DataModel/WebcamElement.h"
#include "Location/Placemark.h"

class TableView;
class TableViewCell;

// The position row of the user-defined webcam editor and the picker behind it: what the row shows,
// where the picker starts, and the place the reverse geocoder names for a picked position.
class EditManualPositionRow final {
public:
    // A position as the row shows it: latitude, comma, longitude, three decimals.
    static QString positionText(double latitude, double longitude);
    // The place of a reverse geocoding's answer: the last country and the last locality named,
    // "Country, Town" when both are.
    static QString placeText(const QList<Placemark> &placemarks);

    // The row's cell showing the detail line, made or taken from the table's reusable ones.
    static TableViewCell *cell(TableView *table, const QString &detail);
    // The row's second line: the place and the position, empty without a position.
    static QString detail(const WebcamElement *webcam);
    // The camera's own position first, else the device's, else the one chosen last; a position off
    // the earth counts as none.
    static std::optional<WebcamElement::GeoPoint> pickerStart(const WebcamElement &webcam);

    // The picker's choice, "longitude latitude", becomes the copy's position at once, and `changed`
    // runs; the shared reverse geocoder, when there is one and it is idle, then names its place, in
    // the copy (`changed` runs again) and in the record Done kept, when it comes after Done.
    static void takePick(const QString &position, const std::shared_ptr<WebcamElement> &copy,
                         const std::shared_ptr<std::shared_ptr<WebcamElement>> &stored,
                         const std::function<void()> &changed);
    // Names a record already kept by the place found for `point`, when it still stands there and
    // is still a bookmark, and saves it.
    static void nameStoredRecord(const std::shared_ptr<WebcamElement> &record, const QString &point,
                                 const QString &place);
};
