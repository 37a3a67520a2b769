#include "Paths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex s_mutex;
QString s_root; // empty: the default root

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
    QMutexLocker locker(&s_mutex);
    s_root = root.isEmpty() ? QString() : QDir(root).absolutePath();
}

QString Paths::root()
{
    QMutexLocker locker(&s_mutex);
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
