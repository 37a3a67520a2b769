#pragma once

#include <QMap>
#include <QString>

// A folder that a symbolic link in a shared folder may point to, to show that nothing was written,
// read into a list or removed through the link.
class LinkVictim final {
public:
    LinkVictim() = delete;

    // Fills the folder: files named as package members and conflict copies, a hidden file and a
    // file in a subfolder, all dated in the past.
    static bool fill(const QString &folder);
    // Every entry below the folder with its bytes and modification time; links as their targets.
    static QMap<QString, QString> snapshot(const QString &folder);
};
