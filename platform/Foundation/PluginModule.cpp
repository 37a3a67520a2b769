#include "PluginModule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QPluginLoader>

QStringList PluginModule::directories(const QString &chosen)
{
    QStringList result;
    if (!chosen.isEmpty())
        result.append(chosen);
    result.append(QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                  + QStringLiteral(DEDERU_MODULE_SUBDIR)));
    return result;
}

QObject *PluginModule::load(const QString &name, const QStringList &directories, QString *problem)
{
    QStringList problems;
    for (const QString &directory : directories) {
        const QString path = directory + QStringLiteral("/lib") + name + QStringLiteral(".so");
        if (!QFileInfo::exists(path))
            continue;
        // Stays loaded for the run: what it made may live until the end. Kept without a parent, as
        // a module may be loaded on any thread.
        // The list itself is never destroyed either, so that the loaders stay reachable to the end.
        static QMutex mutex;
        static auto *loaders = new QList<QPluginLoader *>;
        auto *loader = new QPluginLoader(path);
        {
            QMutexLocker locker(&mutex);
            loaders->append(loader);
        }
        if (QObject *instance = loader->instance())
            return instance;
        problems.append(loader->errorString());
    }
    if (problems.isEmpty())
        problems.append(QStringLiteral("not found in %1").arg(directories.join(QStringLiteral(", "))));
    if (problem)
        *problem = problems.join(QStringLiteral("; "));
    return nullptr;
}

void PluginModule::warnUnavailable(const char *what, const QString &problem)
{
    qWarning().noquote() << QStringLiteral("%1 is not available:").arg(QLatin1String(what)) << problem;
}
