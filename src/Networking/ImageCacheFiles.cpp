/*
 * Turns an image kind and webcam id into a path in the cache folder and reads, measures, writes
 * and dates the file there. The id check in fileName is what limits the names, and an empty path
 * from it passes through the other methods as a missing file. Each access looks at the folder
 * again, since it can vanish or be replaced while the program runs.
 */
#include "ImageCacheFiles.h"

#include <QFile>
#include <QFileInfo>

#include "DataModel/Global.h"
#include "Foundation/CacheFileWriter.h"
#include "Foundation/RegularFile.h"

#include "ImageDecoder.h"

QString ImageCacheFiles::folder()
{
    return Global::stringWithCacheDirectory();
}

bool ImageCacheFiles::folderExists()
{
    const QFileInfo info(folder());
    return info.isDir() && !info.isSymLink();
}

QString ImageCacheFiles::fileName(int kind, const QString &id)
{
    if (!Global::isFileSafeId(id))
        return {};
    return QStringLiteral("%1_%2").arg(kind).arg(id);
}

QString ImageCacheFiles::path(int kind, const QString &id)
{
    const QString name = fileName(kind, id);
    return name.isEmpty() ? QString() : folder() + QLatin1Char('/') + name;
}

bool ImageCacheFiles::FileState::isUsable() const
{
    return exists && size > 0 && size <= kMaxFileBytes;
}

ImageCacheFiles::FileState ImageCacheFiles::state(const QString &path)
{
    FileState state;
    if (path.isEmpty() || !folderExists())
        return state;
    const QFileInfo info(path);
    // isFile() follows links, so the link has to be ruled out separately. Otherwise the state
    // stays at its defaults: size 0 and an invalid time.
    state.exists = info.isFile() && !info.isSymLink();
    if (state.exists) {
        state.size = info.size();
        state.modified = info.lastModified().toUTC();
    }
    return state;
}

QByteArray ImageCacheFiles::read(const QString &path)
{
    if (path.isEmpty() || !folderExists())
        return {};
    const std::optional<RegularFile::Contents> file = RegularFile::read(path, kMaxFileBytes);
    return file ? file->bytes : QByteArray();
}

QImage ImageCacheFiles::readImage(const QString &path)
{
    return ImageDecoder::decode(read(path));
}

bool ImageCacheFiles::writeAtomically(const QString &path, const QByteArray &data)
{
    // Empty data is refused here, so a caller can pass on an empty result without wiping the file
    // it has.
    if (data.isEmpty() || !folderExists())
        return false;
    return CacheFileWriter::replace(folder(), path, data);
}

bool ImageCacheFiles::setModificationTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // ExistingOnly keeps a missing file from being created empty, and ReadWrite opens without
    // truncating, so only the time changes.
    if (path.isEmpty() || !time.isValid() || !folderExists() || QFileInfo(path).isSymLink()
        || !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return file.setFileTime(time, QFileDevice::FileModificationTime);
}
