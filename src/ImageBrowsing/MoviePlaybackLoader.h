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
};
