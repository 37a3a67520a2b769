#include "ImageCacheFiles.h"

#include <QFile>
#include <QFileInfo>

#include "DataModel/Global.h"
#include "Foundation/CacheFileWriter.h"

#include "ImageDecoder.h"

QString ImageCacheFiles::folder()
{
    return Global::stringWithCacheDirectory();
}

bool ImageCacheFiles::folderExists()
{
    return QFileInfo(folder()).isDir();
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

ImageCacheFiles::FileState ImageCacheFiles::state(const QString &path)
{
    FileState state;
    if (path.isEmpty())
        return state;
    const QFileInfo info(path);
    state.exists = info.isFile();
    if (state.exists) {
        state.size = info.size();
        state.modified = info.lastModified().toUTC();
    }
    return state;
}

QByteArray ImageCacheFiles::read(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage ImageCacheFiles::readImage(const QString &path)
{
    return ImageDecoder::decode(read(path));
}

bool ImageCacheFiles::writeAtomically(const QString &path, const QByteArray &data)
{
    if (data.isEmpty())
        return false;
    return CacheFileWriter::replace(folder(), path, data);
}

bool ImageCacheFiles::setModificationTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    if (path.isEmpty() || !time.isValid() || QFileInfo(path).isSymLink()
        || !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return file.setFileTime(time, QFileDevice::FileModificationTime);
}
