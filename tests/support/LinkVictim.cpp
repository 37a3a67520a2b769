/*
 * Prepares a folder of known files and describes a folder's contents as a map, so that a test can
 * compare the maps taken before and after an action. The fixed old time makes even a rewrite with
 * the same bytes visible.
 */
#include "LinkVictim.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

bool writeDated(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    // Flushed before the time is set, as bytes written later, on closing, would renew the
    // modification time.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
           file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC), QFileDevice::FileModificationTime);
}

} // namespace

bool LinkVictim::fill(const QString &folder)
{
    return writeDated(folder + QStringLiteral("/bookmarks.plist"), "the victim's own bookmarks.plist") &&
           writeDated(folder + QStringLiteral("/notes.txt"), "notes") &&
           writeDated(folder + QStringLiteral("/bookmarks.sync-conflict-1.plist"), "looks like a conflict copy") &&
           writeDated(folder + QStringLiteral("/.hidden"), "hidden") &&
           writeDated(folder + QStringLiteral("/sub/deeper.txt"), "deeper");
}

QMap<QString, QString> LinkVictim::snapshot(const QString &folder)
{
    QMap<QString, QString> entries;
    // Hidden is needed for ".hidden" and System for links whose target is gone. Links to folders
    // are not descended into.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        // Asked first, because isFile() follows a link and would answer for its target.
        if (info.isSymLink()) {
            entries.insert(name, QStringLiteral("link to ") + info.symLinkTarget());
        } else if (info.isFile()) {
            QFile file(info.filePath());
            // The file "notes.txt" from fill() becomes "6e6f746573@1000000000000"; a file that
            // cannot be opened gets no entry.
            if (file.open(QIODevice::ReadOnly))
                entries.insert(name, QString::fromLatin1(file.readAll().toHex()) + QLatin1Char('@') +
                                         QString::number(info.lastModified().toMSecsSinceEpoch()));
        } else {
            entries.insert(name, QStringLiteral("folder"));
        }
    }
    return entries;
}
