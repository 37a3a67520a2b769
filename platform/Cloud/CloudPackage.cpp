/*
 * Reads, writes, removes and fingerprints package folders, drawing on one shared listing that
 * yields regular files and refuses links. Writing goes member by member through a hidden temporary
 * file renamed into place, and hidden names are passed over when members are read, fingerprinted
 * or cleared out. The set of links already logged and the test hook belong to the whole process,
 * so a mutex guards the one and the other is atomic.
 */
#include "CloudPackage.h"

#include <atomic>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include "Foundation/RegularFile.h"
#include "Services/Logger.h"

static LogLevel s_cloudPackageLog{"CloudPackage"};

namespace {

std::atomic<CloudPackage::StepHook> s_stepHook{nullptr};
QMutex s_refusedMutex;
QSet<QString> s_refusedLinks;

void logRefusalOnce(const QString &link)
{
    {
        // The lock covers the look-up and the insertion together, so of two threads meeting the
        // same link only one logs it. It is released before logging, so that a slow log holds up
        // no other thread here.
        const QMutexLocker locker(&s_refusedMutex);
        if (s_refusedLinks.contains(link))
            return;
        s_refusedLinks.insert(link);
    }
    DDLogError(s_cloudPackageLog,
               QStringLiteral("Refusing the symbolic link %1 in the shared folder: it is left as it is").arg(link));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isHidden(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

// The regular files of a folder that is no link and lies in no linked folder.
QFileInfoList regularFiles(const QString &folder)
{
    if (!CloudPackage::linkOnTheWay(folder).isEmpty())
        return {};
    QDir dir(folder);
    QFileInfoList files;
    // QDir::System brings in broken links, which would otherwise go unlisted and unlogged; it also
    // lists pipes and sockets, which isFile() drops below. The order by name keeps fingerprints of
    // equal contents equal.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (info.isSymLink())
            logRefusalOnce(info.filePath());
        else if (info.isFile())
            files.append(info);
    }
    return files;
}

} // namespace

std::optional<CloudPackage::Members> CloudPackage::read(const QString &packagePath)
{
    const QFileInfo package(packagePath);
    if (!linkOnTheWay(packagePath).isEmpty() || !package.isDir() || !package.isReadable())
        return std::nullopt;
    // An empty map is a valid result, a readable folder without members, and differs from the
    // empty optional returned above.
    Members members;
    for (const QFileInfo &info : regularFiles(packagePath)) {
        const QString name = info.fileName();
        if (isHidden(name) || isConflictCopy(name) || info.size() > kMaximumMemberSize)
            continue;
        // A member swapped for a link since the listing is not opened through it.
        RegularFile::Refusal refusal = RegularFile::Refusal::None;
        std::optional<RegularFile::Contents> file = RegularFile::read(info.filePath(), kMaximumMemberSize, &refusal);
        if (!file) {
            if (refusal == RegularFile::Refusal::Link)
                logRefusalOnce(info.filePath());
            continue;
        }
        CloudMember member;
        member.contents = std::move(file->bytes);
        member.modificationDate = file->modified;
        members.insert(name, member);
    }
    return members;
}

bool CloudPackage::writeMemberFile(const QString &path, const QByteArray &contents, const QDateTime &date,
                                   QString *error)
{
    const QFileInfo target(path);
    // For /a/p/m the paths tested are /a/p/m, /a/p and /a. Without the first test, rename() would
    // put a plain file in place of a link found at the target.
    const QString link = isLink(path) ? target.filePath() : linkOnTheWay(target.absolutePath());
    if (!link.isEmpty()) {
        logRefusalOnce(link);
        setError(error, QStringLiteral("Refusing the symbolic link %1").arg(link));
        return false;
    }
    // The leading dot hides the unfinished file from read() and fingerprint(), and lying in the
    // same folder keeps it on one file system, without which rename() fails.
    QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!file.open()) {
        setError(error, file.errorString());
        return false;
    }
    // flush() hands Qt's buffer to the system and fsync() then forces it to disk. Renaming earlier
    // could leave the member's name on incomplete bytes after a power cut.
    if (file.write(contents) != contents.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        setError(error, file.errorString());
        return false;
    }
    // Dated after the last write, which would move the time again, and before the rename makes the
    // file visible as a member.
    if (date.isValid() && !file.setFileTime(date, QFileDevice::FileModificationTime)) {
        setError(error, QStringLiteral("Cannot date %1").arg(file.fileName()));
        return false;
    }
    file.close();
    // rename() replaces the old member in one step; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QStringLiteral("Cannot rename %1 to %2").arg(file.fileName(), path));
        return false;
    }
    // Until here each early return lets the destructor delete the temporary file. Now the file
    // bears the member's name and nothing is left to clean up.
    file.setAutoRemove(false);
    return true;
}

bool CloudPackage::write(const QString &packagePath, const Members &members, bool removeOthers, QString *error)
{
    if (const QString link = linkOnTheWay(packagePath); !link.isEmpty()) {
        setError(error, QStringLiteral("Refusing the symbolic link %1").arg(link));
        return false;
    }
    // The link test is repeated because mkpath() also succeeds on a folder that exists already,
    // and so would accept a link to one put there since the first test.
    if (!QDir().mkpath(packagePath) || !linkOnTheWay(packagePath).isEmpty() || !QFileInfo(packagePath).isDir()) {
        setError(error, QStringLiteral("Cannot create %1").arg(packagePath));
        return false;
    }
    const QDir package(packagePath);
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (!writeMemberFile(package.filePath(it.key()), it.value().contents, it.value().modificationDate, error))
            return false;
        // Loaded once, so that the pointer tested is the pointer called even if another thread
        // changes the hook in between.
        if (const StepHook hook = s_stepHook.load())
            hook();
    }
    if (!removeOthers)
        return true;
    // Old members go last, so that a stop halfway leaves too many members and not too few. With a
    // and b on disk and a and c given, a is replaced, c added, and only then b removed.
    for (const QFileInfo &info : regularFiles(packagePath)) {
        const QString name = info.fileName();
        if (!isHidden(name) && !isConflictCopy(name) && !members.contains(name) && !QFile::remove(info.filePath())) {
            setError(error, QStringLiteral("Cannot remove %1").arg(info.filePath()));
            return false;
        }
    }
    return true;
}

bool CloudPackage::remove(const QString &packagePath, QString *error)
{
    if (const QString link = linkOnTheWay(packagePath); !link.isEmpty()) {
        setError(error, QStringLiteral("Refusing the symbolic link %1").arg(link));
        return false;
    }
    const QFileInfo package(packagePath);
    // A package that is already gone counts as removed, so a repeated call succeeds.
    if (!package.exists())
        return true;
    if (!package.isDir()) {
        setError(error, QStringLiteral("%1 is no package").arg(packagePath));
        return false;
    }
    // Hidden files and conflict copies go too, unlike in write(), because any file left behind
    // would make rmdir() fail.
    for (const QFileInfo &info : regularFiles(packagePath)) {
        if (!QFile::remove(info.filePath())) {
            setError(error, QStringLiteral("Cannot remove %1").arg(info.filePath()));
            return false;
        }
    }
    // rmdir() takes an empty folder only: whatever else lies in it (a link, a folder) stays.
    if (::rmdir(QFile::encodeName(package.absoluteFilePath()).constData()) != 0) {
        const QDir rest(packagePath);
        for (const QFileInfo &info : rest.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (info.isSymLink())
                logRefusalOnce(info.filePath());
        }
        setError(error, QStringLiteral("Cannot remove %1: it holds more than the package").arg(packagePath));
        return false;
    }
    return true;
}

bool CloudPackage::isLink(const QString &path)
{
    struct stat status {};
    // lstat() describes the link itself and not its target, so a link that leads nowhere is found
    // as well. A missing path makes the call fail and counts as no link.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

QString CloudPackage::linkOnTheWay(const QString &packagePath)
{
    const QFileInfo package(packagePath);
    for (const QString &path : {package.absoluteFilePath(), package.absolutePath()}) {
        if (isLink(path)) {
            logRefusalOnce(path);
            return path;
        }
    }
    return {};
}

bool CloudPackage::isConflictCopy(const QString &fileName)
{
    // The marker needs at least one character before it and may be followed by an extension:
    // "list_conflict-2.plist" and "list (conflicted copy).plist" match, "conflict.plist" does not.
    static const QRegularExpression pattern(
        QStringLiteral("^.+(\\.sync-conflict-.+|_conflict-.+| \\(.*conflicted copy.*\\))(\\.[^.]*)?$"));
    return pattern.match(fileName).hasMatch();
}

QString CloudPackage::fingerprint(const QString &packagePath)
{
    QString print;
    // This text cannot equal the print of a listing, in which each entry ends with a line break. A
    // missing or empty folder gives an empty print.
    if (!linkOnTheWay(packagePath).isEmpty())
        return QStringLiteral("link");
    // Conflict copies are kept in the print, so that a copy arriving beside an unchanged member
    // still counts as a change and the document notices the conflict.
    for (const QFileInfo &info : regularFiles(packagePath)) {
        if (isHidden(info.fileName()))
            continue;
        // A 120-byte a.plist modified one second after the epoch gives "a.plist/120/1000". File
        // names hold no slash, so the three fields cannot run together.
        print += QStringLiteral("%1/%2/%3\n")
                     .arg(info.fileName())
                     .arg(info.size())
                     .arg(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
    }
    return print;
}

void CloudPackage::setStepHook(StepHook hook)
{
    s_stepHook = hook;
}
