/*
 * Fills the editor's position row, finds where the map picker starts and takes over what was
 * picked. A pick is written to the working copy at once, while its place name comes later from the
 * reverse geocoder. By then the editor may have saved or gone, so the callback holds the copy and
 * a shared holder of the stored record, and compares positions before it names either. The app
 * delegate's running flag keeps lookups from overlapping on the shared geocoder.
 */
#include "EditManualPositionRow.h"

#include "App/LocationsAppDelegate.h"
#include "DataModel/LocationsList.h"
#include "Details/EditManualViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Location/Geocoder.h"
#include "UI/ElidingLabel.h"
#include "UI/TableView.h"

namespace {

constexpr int kPositionDetailMinimumPixels = 12;
// "latitude longitude" of the position last chosen on the picker, where the next one starts when
// neither the camera nor the device has a position.
const QString kLastChosenPositionKey = QStringLiteral("EditManualLastChosenPosition");

} // namespace

QString EditManualPositionRow::positionText(double latitude, double longitude)
{
    return QStringLiteral("%1, %2").arg(QString::number(latitude, 'f', 3), QString::number(longitude, 'f', 3));
}

QString EditManualPositionRow::placeText(const QList<Placemark> &placemarks)
{
    QString locality, country;
    for (const Placemark &placemark : placemarks) {
        // A later placemark replaces an earlier one, but an empty name does not: "Bern" followed
        // by an empty locality stays "Bern". Country and locality may so come from different
        // placemarks.
        if (!placemark.locality.isEmpty())
            locality = placemark.locality;
        if (!placemark.country.isEmpty())
            country = placemark.country;
    }
    return country + (!country.isEmpty() && !locality.isEmpty() ? QStringLiteral(", ") : QString()) + locality;
}

TableViewCell *EditManualPositionRow::cell(TableView *table, const QString &detail)
{
    const QString identifier = QString::fromLatin1(EditManualViewController::kPositionCellIdentifier);
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = new TableViewCell(TableViewCell::StyleSubtitle, identifier);
        cell->setSelectionStyle(TableViewCell::SelectionStyleBlue);
        cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    }
    // Text and detail are set outside the branch above, because a reused cell still carries those
    // of its earlier use.
    cell->textLabel()->setText(QStringLiteral("  %1").arg(Bundle::localizedString("TitleNearbyTabMap"_tk)));
    cell->detailTextLabel()->setText(detail);
    // A place with its position rather fits smaller than cut.
    if (auto *label = qobject_cast<ElidingLabel *>(cell->detailTextLabel()))
        label->setMinimumFontPixelSize(kPositionDetailMinimumPixels);
    return cell;
}

QString EditManualPositionRow::detail(const WebcamElement *webcam)
{
    const auto point = webcam ? webcam->geoPoint() : std::nullopt;
    if (!point)
        return {};
    const QString place = webcam->city();
    const QString position = positionText(point->latitude, point->longitude);
    // With the place "Italy, Rome" the line reads "Italy, Rome · 41.900, 12.500" after the indent;
    // without a place it is the position alone.
    return QStringLiteral("   ") + (place.isEmpty() ? position : place + QStringLiteral(" · ") + position);
}

std::optional<WebcamElement::GeoPoint> EditManualPositionRow::pickerStart(const WebcamElement &webcam)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    auto point = webcam.geoPoint();
    // The later sources are tried just while there is no point yet, so a camera with its own
    // position ignores both the device and the last pick.
    if (!point && delegate)
        point = WebcamElement::geoPointFromText(delegate->currentLocation());
    if (!point)
        point = WebcamElement::geoPointFromText(
            UserDefaults::standardUserDefaults().stringForKey(kLastChosenPositionKey));
    return point;
}

void EditManualPositionRow::takePick(const QString &position, const std::shared_ptr<WebcamElement> &copy,
                                     const std::shared_ptr<std::shared_ptr<WebcamElement>> &stored,
                                     const std::function<void()> &changed)
{
    const QStringList parts = position.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2 || !copy)
        return;
    // The picker gives longitude first and the record stores latitude first, so the parts are
    // swapped: "12.5 41.9" becomes "41.9 12.5".
    copy->setGeoRSSPoint(QStringLiteral("%1 %2").arg(parts.at(1), parts.at(0)));
    // Remembered just when the record can read the position back, so that pickerStart does not
    // begin at one it cannot use.
    if (copy->geoPoint())
        UserDefaults::standardUserDefaults().setObject(copy->geoRSSPoint(), kLastChosenPositionKey);
    // The row shows the new position now, whether or not a lookup follows.
    changed();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    Geocoder *geocoder = delegate ? delegate->sharedGeoCoder() : nullptr;
    bool latitudeRead = false, longitudeRead = false;
    const double latitude = parts.at(1).toDouble(&latitudeRead);
    const double longitude = parts.at(0).toDouble(&longitudeRead);
    // Busy or none: the position stays without a place name.
    if (!geocoder || delegate->isGeoCoderRunning() || !latitudeRead || !longitudeRead)
        return;
    delegate->setGeoCoderRunning(true);
    // The answer goes to the copy the position was picked for, and to the record Done kept when it
    // comes later (within the geocoder's bound), as long as either still stands at that position.
    const QString point = copy->geoRSSPoint();
    geocoder->reverseGeocodeLocation(latitude, longitude,
                                     [copy, point, changed, stored](const QList<Placemark> &placemarks,
                                                                    const std::optional<LocationError> &error) {
                                         // The flag is cleared before the answer is looked at, so
                                         // that an error or an answer without a name does not
                                         // block later lookups.
                                         if (LocationsAppDelegate *owner = LocationsAppDelegate::sharedDelegate())
                                             owner->setGeoCoderRunning(false);
                                         const QString place = error ? QString() : placeText(placemarks);
                                         if (place.isEmpty())
                                             return;
                                         // A second pick made in the meantime has changed the
                                         // position, and the name of the old one must not be put
                                         // on it.
                                         if (copy->geoRSSPoint() == point)
                                             copy->setCity(place);
                                         changed();
                                         // The holder is read now and not when the lookup began,
                                         // so a record put into it in the meantime is found.
                                         nameStoredRecord(*stored, point, place);
                                     });
}

void EditManualPositionRow::nameStoredRecord(const std::shared_ptr<WebcamElement> &record, const QString &point,
                                             const QString &place)
{
    LocationsList *bookmarks = LocationsList::sharedLocationsList();
    // The list must still give this very object for the id; a record deleted or replaced since is
    // left alone. An equal name also ends here, which spares a needless save.
    if (!record || record->geoRSSPoint() != point || record->city() == place
        || bookmarks->getElementForWebcamsTravelID(record->webcamtravelid()) != record)
        return;
    record->setCity(place);
    bookmarks->saveBookmarks();
    if (LocationsAppDelegate *owner = LocationsAppDelegate::sharedDelegate()) {
        owner->setLastBookmarkChangeTimestamp(Clock::secondsSince1970());
        owner->updateBookmarkCells();
    }
}
