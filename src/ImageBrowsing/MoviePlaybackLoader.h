#pragma once

#include <QString>
#include <QStringList>

class MoviePlaybackFactory;

// Finds and loads the movie playback module the first time a movie plays; it then stays loaded.
// The module is looked for beside the program as installed (DEDERU_MODULE_SUBDIR from the program's
// folder) and in a folder set for the run (tests).
class MoviePlaybackLoader final {
public:
    static inline const QString kModuleName = QStringLiteral("dederu_movieplayback");

    // Null, with the reason logged once, when the module cannot be loaded.
    static MoviePlaybackFactory *factory();
    // Where the module is looked for, in order.
    static QStringList moduleDirectories();
    static void setModuleDirectory(const QString &directory);

    // Picks Qt Multimedia's FFmpeg back end where it is installed and the environment names none:
    // it plays the same movies with far fewer libraries and no plugin registry, so a movie leaves
    // much less behind once closed than through GStreamer. It goes through the environment, so call
    // it at the start of main, before any thread runs; a missing back end named there would end the
    // program at the first movie, hence the check.
    static void chooseMediaBackend();
    // The back end's module file, empty where it is not installed.
    static QString ffmpegBackendPath();
};
