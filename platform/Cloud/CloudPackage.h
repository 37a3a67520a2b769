#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// One member file of a document package: its bytes and the modification date that carries its
// list's change time (invalid: the writer leaves the date of the write).
struct CloudMember {
    QByteArray contents;
    QDateTime modificationDate;
};

// A document package: a folder of member files in a shared folder, read and written whole-file by
// whole-file. A member is replaced by writing a temporary file beside it, dating it, then renaming
// it in, so that a reader or a kill at any moment finds each member old or new, whole, with its
// own date. Sync tools leave conflict copies of a member beside it under names of their own; they
// are no members. Nothing is ever followed through a symbolic link: a package, its folder or a
// member that is a link is refused and left as it is, and the refusal is logged once per path.
// Blocking file work: call it off the main thread where it may be slow.
class CloudPackage final {
public:
    CloudPackage() = delete;

    using Members = QMap<QString, CloudMember>;

    // Larger files are no members: nothing that size is a list of this program.
    static constexpr qint64 kMaximumMemberSize = 64 * 1024 * 1024;

    // The regular files of the package, conflict copies, hidden files and larger files left out;
    // links are never followed. Nothing when the package is no readable folder.
    static std::optional<Members> read(const QString &packagePath);
    // Creates the folder when needed and writes each member. With removeOthers, member files not
    // given are removed after the writes (conflict copies stay). False at the first failure, with
    // the members written so far in place.
    static bool write(const QString &packagePath, const Members &members, bool removeOthers,
                      QString *error = nullptr);
    // Writes bytes to the path through a dated temporary file renamed over it.
    static bool writeMemberFile(const QString &path, const QByteArray &contents, const QDateTime &date,
                                QString *error = nullptr);
    // Removes the package's own files (regular files, no links) and then its folder, which must
    // then be empty. True when no package is left.
    static bool remove(const QString &packagePath, QString *error = nullptr);

    // The package folder, or the folder that holds it, when it is a symbolic link itself; empty
    // when neither is. Logs the refusal the first time it finds that link.
    static QString linkOnTheWay(const QString &packagePath);
    // Whether the path itself is a symbolic link, whatever it points to.
    static bool isLink(const QString &path);

    // Whether the name is one sync tools give a conflict copy of a file ("bookmarks.sync-conflict-….plist",
    // "bookmarks (… conflicted copy …).plist", "bookmarks_conflict-….plist"): no member.
    static bool isConflictCopy(const QString &fileName);

    // Names, sizes and modification times of what the package holds: equal fingerprints, no change.
    static QString fingerprint(const QString &packagePath);

    // Called after each member is renamed in, so that a test can stop the process between two.
    using StepHook = void (*)();
    static void setStepHook(StepHook hook);
};
