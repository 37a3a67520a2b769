#pragma once

#include <QSet>
#include <QString>

// The code and read-only data of shared libraries that only some screens use (movie playback's
// media libraries, the map's): once such a screen closed, their pages stay counted against the
// program though nothing runs them, and a library that Qt's plugin system loaded is never unloaded.
// This drops those pages from the process; a later use reads them from the file again.
class LibraryPages final {
public:
    LibraryPages() = delete;

    // The shared libraries loaded now, by path.
    static QSet<QString> loadedLibraries();
    // Drops the resident pages of the libraries loaded now that `kept` does not name, in their
    // segments that are never written (code, read-only data): what the loader relocated stays. The
    // bytes of the ranges dropped.
    static qint64 releaseAllBut(const QSet<QString> &kept);
};
