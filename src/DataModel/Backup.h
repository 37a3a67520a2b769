#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "Services/MailComposer.h"

class WebcamElement;

// The bookmark exchange text: the bookmarks (and with all of them the custom collections) as compact
// JSON, which a link of the program's scheme carries to another device. It never carries user names
// or passwords. Main thread only, like the model it reads.
class Backup final {
public:
    static constexpr const char *kExportFileName = "Bookmarks.json";

    // With all: every bookmark in array order and the custom collections; otherwise the bookmarks
    // the current filter and search text show, in display order. None when there are no bookmarks.
    std::optional<QString> bookmarksJSON(bool all) const;

    // The mail that exports the bookmarks: a plain-text body with the import link. When that link
    // would not fit one command-line argument, the JSON travels as the attachment kExportFileName
    // instead (the message then requires it). None when there is nothing to export.
    std::optional<MailMessage> exportMail(bool all) const;

    // "dederu://?import=" with the JSON as its value.
    static QString importLink(const QString &json);

    // One webcam's entry of the exchange text.
    static QJsonObject webcamEntry(const WebcamElement &webcam);
};
