#include "CloudContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include "Foundation/UserDefaults.h"

namespace {

QMutex s_containerMutex;
QSet<QString> s_notDownloaded;

QString normalized(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

QString CloudContainer::ubiquityContainer()
{
    const QString folder = UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(kFolderKey));
    if (folder.trimmed().isEmpty())
        return {};
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir() || !info.isWritable())
        return {};
    return info.absoluteFilePath();
}

QString CloudContainer::documentsFolder(const QString &container)
{
    return QDir(container).filePath(QString::fromLatin1(kDocumentsFolderName));
}

bool CloudContainer::isDownloaded(const QString &path)
{
    const QMutexLocker locker(&s_containerMutex);
    return !s_notDownloaded.contains(normalized(path));
}

bool CloudContainer::startDownloadingUbiquitousItem(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("No such item: %1").arg(path);
        return false;
    }
    const QMutexLocker locker(&s_containerMutex);
    s_notDownloaded.remove(normalized(path));
    return true;
}

void CloudContainer::setNotDownloadedForTesting(const QString &path, bool notDownloaded)
{
    const QMutexLocker locker(&s_containerMutex);
    if (notDownloaded)
        s_notDownloaded.insert(normalized(path));
    else
        s_notDownloaded.remove(normalized(path));
}
