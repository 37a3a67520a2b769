#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class CustomCollectionsElement;
class WebcamElement;

// What this machine and the shared folder last agreed on: the ids of the bookmarks and the titles
// of the collections in the document "Bookmarks.qnb" after the last upload that went through or
// the last merge that took the document as it was. Against it a merge tells an entry the other
// side added (not agreed, not here) from one this side deleted (agreed, not here). Kept in the
// data folder for the package it was agreed with; another package, or none kept, is unknown.
// Main thread.
class CloudAgreement final {
public:
    CloudAgreement() = delete;

    static constexpr const char *kFileName = "cloud_agreed.json";
    // No more entries than this are kept: a list beyond it is no list of this program.
    static constexpr qint64 kMaximumFileSize = 64 * 1024 * 1024;

    // One per list that is kept; the search history is not.
    enum class List { Bookmarks, Collections };

    static QStringList bookmarkKeys(const QList<std::shared_ptr<WebcamElement>> &bookmarks);
    static QStringList collectionKeys(const QList<std::shared_ptr<CustomCollectionsElement>> &collections);
    static QString bookmarkKey(const WebcamElement &bookmark);
    static QString collectionKey(const CustomCollectionsElement &collection);

    // Nothing when no agreement on that package is kept.
    static std::optional<QSet<QString>> agreed(List list, const QString &packagePath);
    static void setAgreed(List list, const QString &packagePath, const QStringList &keys);
    // Forgets every agreement, as after the package was removed.
    static void forget();
};
