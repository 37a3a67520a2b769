/*
 * Finds and loads the movie plugin through PluginModule and keeps the outcome, success or failure,
 * in function statics for the rest of the run. The choice of media back end is separate from this
 * and touches only the process environment.
 */
#include "ImageBrowsing/MoviePlaybackLoader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "Foundation/PluginModule.h"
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
    return PluginModule::directories(chosenDirectory());
}

void MoviePlaybackLoader::setModuleDirectory(const QString &directory)
{
    // factory() reads this folder at its first call only; a later change shows in
    // moduleDirectories() but loads nothing new.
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
    // A variable that is set but empty also counts as a choice and is left alone.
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
    // Set before loading, so a failed attempt is not repeated.
    tried = true;
    QString problem;
    loaded = qobject_cast<MoviePlaybackFactory *>(PluginModule::load(kModuleName, moduleDirectories(), &problem));
    if (!loaded)
        DDLogError(s_moviePlaybackLoaderLog, QStringLiteral("Movie playback is not available: %1").arg(problem));
    return loaded;
}
