#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "CloudAgreement.h"

class BookmarkDocument;
class CloudFileVersion;
class LocationsList;

// Takes the cloud document's lists into the model list by list, where the cloud copy is newer, and
// says where the local state must go up instead; resolves conflict copies of the document's members
// in favour of the newest version. Main thread.
class CloudMerge final {
public:
    // What a list's merge answers.
    enum Result : int {
        LocalWins = 0,    // or the cloud copy is unusable: the local state should be pushed
        Equal = 1,
        CloudEmpty = 2,   // newer but empty, and the local list never changed
        CloudTaken = 3,
    };
    enum Kind : int { KindBookmarks = 0, KindCollections = 1, KindSearchHistory = 2 };

    explicit CloudMerge(LocationsList &model) : m_model(model) {}

    void mergeDocument(BookmarkDocument *document, bool pushLocalToICloud);
    int mergeElement(int kind, BookmarkDocument *document);
    // The conflict step over every member with conflict copies.
    void resolveConflicts(BookmarkDocument *document);
    void resolveConflictWithCurrentVersion(const QString &memberPath);
    // Puts the version in place of the member; the caller reverts the document afterwards.
    void resolveConflictWithConflictVersion(const CloudFileVersion &version, const QString &memberPath);

private:
    void refreshScreens();
    static std::optional<CloudAgreement::List> agreedList(int kind);
    // The document's list, as the last agreement says it is what this machine holds.
    static void agreeOn(int kind, const BookmarkDocument *document);
    // The newer cloud list into the model, with what this machine changed since the agreement.
    bool takeCloudList(int kind, BookmarkDocument *document, const QDateTime &cloudDate, double localTime);
    // The older cloud list's changes since the agreement into the newer local list.
    void takeChangesFromCloud(int kind, BookmarkDocument *document, double cloudTime, double localTime);

    LocationsList &m_model;
    bool m_pushAfterwards = false;
    bool m_refreshAfterwards = false;
};
