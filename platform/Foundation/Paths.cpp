/*
 * Works out the program's folders anew on each call: a root given to setRoot() wins, then
 * DEDERU_HOME, then the platform's local application data location. One non-recursive mutex guards
 * the chosen root, so code that holds it must not call root() or createdDirectory().
 */
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex s_pathsMutex;
QString s_root; // empty: the default root

bool hasChosenRoot()
{
    QMutexLocker locker(&s_pathsMutex);
    return !s_root.isEmpty() || !qEnvironmentVariable("DEDERU_HOME").isEmpty();
}

// Runs while root() holds s_pathsMutex, so it must not lock it.
QString defaultRoot()
{
    const QString home = qEnvironmentVariable("DEDERU_HOME");
    if (!home.isEmpty())
        return QDir(home).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString createdDirectory(const QString &name)
{
    const QString path = Paths::root() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

} // namespace

void Paths::setRoot(const QString &root)
{
    QMutexLocker locker(&s_pathsMutex);
    // An empty root restores the default; a relative one is resolved now, so a later change of
    // working directory does not move it.
    s_root = root.isEmpty() ? QString() : QDir(root).absolutePath();
}

QString Paths::root()
{
    QMutexLocker locker(&s_pathsMutex);
    return s_root.isEmpty() ? defaultRoot() : s_root;
}

QString Paths::documentsDirectory()
{
    return createdDirectory(QStringLiteral("Documents"));
}

QString Paths::cachesDirectory()
{
    return createdDirectory(QStringLiteral("Caches"));
}

QString Paths::preferencesDirectory()
{
    return createdDirectory(QStringLiteral("Preferences"));
}

QString Paths::settingsFilePath()
{
    return root() + QStringLiteral("/Preferences/defaults.ini");
}

QString Paths::temporaryDirectory()
{
    const QString path = createdDirectory(QStringLiteral("tmp"));
    // Repeated on each call, so a folder that already existed with wider access is narrowed too.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString Paths::picturesDirectory()
{
    if (!hasChosenRoot()) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!pictures.isEmpty() && QDir().mkpath(pictures))
            return pictures;
    }
    // Also reached without a chosen root, when the platform's picture folder is unnamed or cannot
    // be made.
    return createdDirectory(QStringLiteral("Pictures"));
}
