#include "ImageBrowsing/MoviePlaybackLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include "MoviePlayback/MoviePlayback.h"
#include "Services/Logger.h"

static LogLevel s_moviePlaybackLoaderLog{"MoviePlaybackLoader"};

namespace {

QString &chosenDirectory()
{
    static QString directory;
    return directory;
}

} // namespace

QStringList MoviePlaybackLoader::moduleDirectories()
{
    QStringList directories;
    if (!chosenDirectory().isEmpty())
        directories.append(chosenDirectory());
    directories.append(QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                       + QStringLiteral(DEDERU_MODULE_SUBDIR)));
    return directories;
}

void MoviePlaybackLoader::setModuleDirectory(const QString &directory)
{
    chosenDirectory() = directory;
}

QString MoviePlaybackLoader::ffmpegBackendPath()
{
    for (const QString &directory : QCoreApplication::libraryPaths()) {
        const QString path = directory + QStringLiteral("/multimedia/libffmpegmediaplugin.so");
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

void MoviePlaybackLoader::chooseMediaBackend()
{
    if (qEnvironmentVariableIsSet("QT_MEDIA_BACKEND") || ffmpegBackendPath().isEmpty())
        return;
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

MoviePlaybackFactory *MoviePlaybackLoader::factory()
{
    static MoviePlaybackFactory *loaded = nullptr;
    static bool tried = false;
    if (loaded || tried)
        return loaded;
    tried = true;
    QStringList problems;
    for (const QString &directory : moduleDirectories()) {
        const QString path = directory + QStringLiteral("/lib") + kModuleName + QStringLiteral(".so");
        if (!QFileInfo::exists(path))
            continue;
        // Stays loaded for the run: players made by it may live until the end.
        auto *loader = new QPluginLoader(path, QCoreApplication::instance());
        loaded = qobject_cast<MoviePlaybackFactory *>(loader->instance());
        if (loaded)
            return loaded;
        problems.append(loader->errorString());
    }
    if (problems.isEmpty())
        problems.append(QStringLiteral("not found in %1").arg(moduleDirectories().join(QStringLiteral(", "))));
    DDLogError(s_moviePlaybackLoaderLog, QStringLiteral("Movie playback is not available: %1").arg(problems.join(QStringLiteral("; "))));
    return nullptr;
}
