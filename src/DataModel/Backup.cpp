/*
 * Turns bookmarks into compact JSON and wraps that text in an export mail. bookmarksJSON reads the
 * shared LocationsList and builds one object per webcam and per collection; exportMail puts the
 * result into an import link, or into an attachment when the link makes the message too long.
 * Webcam addresses lose their user information on the way in, so neither form carries it.
 */
#include "Backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Foundation/Bundle.h"
#include "Foundation/UrlUserInfo.h"

#include "LocationsList.h"
#include "StringHelpers.h"

QJsonObject Backup::webcamEntry(const WebcamElement &webcam)
{
    QJsonObject entry;
    if (webcam.position())
        entry.insert(QStringLiteral("pos"), double(*webcam.position()));
    entry.insert(QStringLiteral("id"), webcam.webcamtravelid());
    // A webcam that is not manual is written as its id and, when set, its position; the fields
    // below belong to manual webcams alone.
    if (!webcam.isManualWebcam())
        return entry;
    entry.insert(QStringLiteral("title"), webcam.title());
    // Both addresses may hold a user name and password, which must not leave the device in a mail
    // or link.
    entry.insert(QStringLiteral("image"), UrlUserInfo::stripped(webcam.url()));
    entry.insert(QStringLiteral("video"), UrlUserInfo::stripped(webcam.liveurl()));
    if (webcam.updateInterval())
        entry.insert(QStringLiteral("interval"), double(*webcam.updateInterval()));
    if (webcam.hasGeoRSSPoint())
        entry.insert(QStringLiteral("georsspoint"), webcam.geoRSSPoint());
    // The place the position picker named; a key of its own, which older readers pass over.
    if (!webcam.city().isEmpty())
        entry.insert(QStringLiteral("city"), webcam.city());
    return entry;
}

namespace {

QJsonObject collectionEntry(const CustomCollectionsElement &collection)
{
    QJsonObject entry{{QStringLiteral("pos"), double(collection.position())},
                      {QStringLiteral("title"), collection.title()},
                      {QStringLiteral("syncid"), collection.syncID()}};
    // Without members the webcams key is left out, so a reader must accept its absence.
    if (collection.webcamElements().isEmpty())
        return entry;
    QJsonArray members;
    for (const CustomCollectionsElement::Member &member : collection.webcamElements()) {
        members.append(QJsonObject{{QStringLiteral("pos"), double(member->position())},
                                   {QStringLiteral("id"), member->webcamsTravelID()}});
    }
    entry.insert(QStringLiteral("webcams"), members);
    return entry;
}

} // namespace

std::optional<QString> Backup::bookmarksJSON(bool all) const
{
    LocationsList *model = LocationsList::sharedLocationsList();
    // Tests the full list, not the filtered one: a filter that matches nothing gives an empty
    // webcams array, not nullopt.
    if (model->bookmarkLocations().isEmpty())
        return std::nullopt;

    QJsonArray webcams;
    if (all) {
        for (const LocationsList::Bookmark &bookmark : model->bookmarkLocations())
            webcams.append(webcamEntry(*bookmark));
    } else {
        const int count = model->getCount(WebcamListTypeBookmarks);
        for (int index = 0; index < count; ++index) {
            if (const LocationsList::Bookmark bookmark = model->getElement(WebcamListTypeBookmarks, index))
                webcams.append(webcamEntry(*bookmark));
        }
    }
    QJsonObject root{{QStringLiteral("webcams"), webcams}};
    // With all, the collections key is present even when the array is empty; without all it is
    // absent.
    if (all) {
        QJsonArray collections;
        for (const LocationsList::Collection &collection : model->bookmarksCustomCollections())
            collections.append(collectionEntry(*collection));
        root.insert(QStringLiteral("collections"), collections);
    }
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QString Backup::importLink(const QString &json)
{
    return QStringLiteral("dederu://?import=") + StringHelpers::URLEncodedString(json);
}

std::optional<MailMessage> Backup::exportMail(bool all) const
{
    const std::optional<QString> json = bookmarksJSON(all);
    if (!json)
        return std::nullopt;
    MailMessage message;
    message.subject = Bundle::localizedString("ExportBookmarksEmailSubject"_tk);
    message.body = Bundle::localizedString("ExportBookmarksEmailBody1"_tk) + QStringLiteral("\n\n")
        + Bundle::localizedString("ExportBookmarksEmailImport"_tk) + QLatin1Char('\n') + importLink(*json)
        + QStringLiteral("\n\n") + Bundle::localizedString("ExportBookmarksEmailBody2"_tk);
    // Measured with the complete text in place, because the link is just one part of what has to
    // fit.
    if (MailComposer::fitsCommandLine(message))
        return message;

    // The body is replaced, not extended, so the long link is gone and the JSON travels in the
    // attachment alone.
    message.body = Bundle::localizedString("ExportBookmarksEmailBody1"_tk) + QStringLiteral("\n\n")
        + Bundle::localizedString("ExportBookmarksEmailAttached"_tk) + QStringLiteral("\n\n")
        + Bundle::localizedString("ExportBookmarksEmailBody2"_tk);
    message.attachments.append({json->toUtf8(), QStringLiteral("application/json"), QString::fromLatin1(kExportFileName)});
    message.attachmentsRequired = true;
    return message;
}
