#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

// A version of a member file of a document package: the member itself (the current version) or one
// of the conflict copies sync tools leave beside it (the unresolved conflict versions), dated by
// modification time. Resolving a conflict version removes its copy. Blocking file work.
class CloudFileVersion final {
public:
    // Nothing when the item is no regular file.
    static std::optional<CloudFileVersion> currentVersionOfItemAtURL(const QString &path);
    // Nothing when the item's folder cannot be read.
    static std::optional<QList<CloudFileVersion>> unresolvedConflictVersionsOfItemAtURL(const QString &path);
    // Removes every conflict copy of the item; false when one stays.
    static bool removeOtherVersionsOfItemAtURL(const QString &path);

    QString url() const { return m_url; }
    QDateTime modificationDate() const { return m_modificationDate; }
    bool isResolved() const { return m_resolved; }
    // Puts this version's bytes and date in place of the item (through a renamed temporary file).
    bool replaceItemAtURL(const QString &path) const;
    // A conflict copy that is resolved is gone; the current version stays.
    void setResolved(bool resolved);

private:
    CloudFileVersion(const QString &url, const QDateTime &modificationDate, bool conflict);

    QString m_url;
    QDateTime m_modificationDate;
    bool m_conflict = false;
    bool m_resolved = false;
};
