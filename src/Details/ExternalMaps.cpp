/*
 * Hands a map position over to other map programs. A sheet offers the web map first and then the
 * programs able to open their URL for the coordinate; the chosen index leads back either to the
 * caller's callback or to the URL, which is checked once more before it is opened. The sheet and
 * its visible flag are shared between showing, dismissing and the dismissal handler.
 */
#include "ExternalMaps.h"

#include "Foundation/Bundle.h"
#include "Interface/OutsideOpener.h"
#include "Services/AppLinks.h"
#include "Services/DesktopLauncher.h"
#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/Device.h"

namespace {

QString degrees(double value)
{
    // Fixed notation keeps small values free of an exponent: 0.00001 gives "0.000010", not
    // "1e-05". The decimal sign is a point in every locale, so the comma in the URLs separates
    // only latitude from longitude.
    return QString::number(value, 'f', 6);
}

} // namespace

QUrl ExternalMaps::geoURL(const LocationCoordinate &coordinate)
{
    return QUrl(QStringLiteral("geo:%1,%2?z=15").arg(degrees(coordinate.latitude), degrees(coordinate.longitude)),
                QUrl::StrictMode);
}

QUrl ExternalMaps::googleMapsURL(const LocationCoordinate &coordinate)
{
    return QUrl(QStringLiteral("comgooglemaps://?center=%1,%2&zoom=15&mapmode=standard")
                    .arg(degrees(coordinate.latitude), degrees(coordinate.longitude)),
                QUrl::StrictMode);
}

QUrl ExternalMaps::offlineMapsURL(const LocationCoordinate &coordinate)
{
    return QUrl(QStringLiteral("offmaps://?ll=%1,%2&z=15").arg(degrees(coordinate.latitude), degrees(coordinate.longitude)),
                QUrl::StrictMode);
}

QList<ExternalMaps::Program> ExternalMaps::installedPrograms(const LocationCoordinate &coordinate)
{
    const Program candidates[] = {{"ButtonExternalDesktopMaps"_tk, geoURL(coordinate)},
                                  {"ButtonExternalGoogleMaps"_tk, googleMapsURL(coordinate)},
                                  {"ButtonExternalOffmaps"_tk, offlineMapsURL(coordinate)}};
    QList<Program> installed;
    for (const Program &program : candidates) {
        if (AppLinks::canOpenURL(program.url))
            installed.append(program);
    }
    return installed;
}

bool ExternalMaps::open(const QUrl &url, QObject *owner)
{
    QString reason;
    // The first reason that applies is the one shown, so an invalid URL is reported before a
    // missing xdg-open.
    if (!url.isValid())
        reason = Bundle::localizedString("ExternalMapsNoWebMap"_tk);
    else if (DesktopLauncher::shared().findProgram(QStringLiteral("xdg-open")).isEmpty())
        reason = Bundle::localizedString("ExternalMapsNoOpener"_tk);
    else if (!AppLinks::canOpenURL(url))
        reason = Bundle::localizedString("ExternalMapsNoProgram"_tk).arg(url.scheme());
    if (reason.isEmpty()) {
        OutsideOpener::open(url, owner);
        // True means the URL was handed over, not that a program has shown it.
        return true;
    }
    auto *alert = new AlertView(Bundle::localizedString("ExternalMapsFailed"_tk), reason, Bundle::localizedString("Ok"_tk), {});
    alert->show();
    return false;
}

void ExternalMaps::showSheet(const LocationCoordinate &coordinate, BarButtonItem *item, QWidget *view, QObject *owner,
                             std::function<void()> webMap)
{
    if (m_sheetVisible)
        return;
    // A sheet left from an earlier call goes first; its index of -1 makes the handler choose
    // nothing.
    if (m_sheet)
        m_sheet->dismissWithClickedButtonIndex(-1, false);
    const QList<Program> programs = installedPrograms(coordinate);
    QStringList titles{Bundle::localizedString("ButtonExternalMaps"_tk)};
    for (const Program &program : programs)
        titles.append(Bundle::localizedString(program.title));
    auto *sheet = new ActionSheet(Bundle::localizedString("BookmarksActionTitle"_tk),
                                  Bundle::localizedString("ButtonMapsNearbyCancel"_tk), QString(), titles, owner);
    m_sheet = sheet;
    // The handler keeps its own copy of the list the titles came from, so the indexes still match.
    // It uses this object, which must live as long as the owner.
    QObject::connect(sheet, &ButtonPanel::didDismissWithButtonIndex, owner,
                     [this, sheet, owner, programs, webMap = std::move(webMap)](int index) {
                         sheet->deleteLater();
                         // A replaced sheet that reports late must not clear the flag of its
                         // successor.
                         if (m_sheet == sheet)
                             m_sheetVisible = false;
                         if (index < 0 || index == sheet->cancelButtonIndex())
                             return;
                         if (index == 0) {
                             if (webMap)
                                 webMap();
                         } else if (index - 1 < programs.size()) {
                             // Index 0 is the web map, so programs are shifted by one: index 2
                             // opens programs.at(1).
                             open(programs.at(index - 1).url, owner);
                         }
                     });
    if (Device::currentDevice().isPad() && item) {
        sheet->showFromBarButtonItem(item, true);
        // Only a sheet anchored to a bar button sets the flag, so only that one blocks a second
        // call or reacts to dismissSheet.
        m_sheetVisible = true;
    } else {
        sheet->showInView(view);
    }
}

void ExternalMaps::dismissSheet()
{
    if (!m_sheetVisible)
        return;
    m_sheetVisible = false;
    if (m_sheet)
        m_sheet->dismissWithClickedButtonIndex(-1, true);
}
