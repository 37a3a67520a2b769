/*
 * Writes a cache file by way of a temporary one, once its real folder is known to lie inside the
 * cache.
 */
#include "CacheFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool CacheFileWriter::replace(const QString &folder, const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    // canonicalPath is empty for a missing folder, so both folders must exist beforehand.
    const QString root = QDir(folder).canonicalPath();
    const QString parent = QDir(info.absolutePath()).canonicalPath();
    if (path.isEmpty() || root.isEmpty() || parent.isEmpty())
        return false;
    // The slash keeps siblings out: root /a/cache refuses /a/cache2.
    if (parent != root && !parent.startsWith(root + QLatin1Char('/')))
        return false;
    // QSaveFile writes to where a link points, which may be any file of the user's.
    if (info.isSymLink())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
