/*
 * Looks the shared folder up afresh in the user defaults at each call, and forms the path of its
 * documents folder by joining names alone, without checking that it exists.
 */
#include "CloudContainer.h"

#include <QDir>
#include <QFileInfo>

#include "Foundation/UserDefaults.h"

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
