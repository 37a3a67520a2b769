#pragma once

#include <QStringList>

// What the first list needs the first time it is used, loaded on a worker while the start-up steps
// wait for their second step: the directory reader's library and country names, the JPEG codec
// and, when the offline directory serves, what its pictures are drawn with; the images its rows or
// tiles are drawn with; and the thumbnails the previous run kept, into the memory cache. Each would
// otherwise be loaded on the way from the second step to the first thumbnails.
class ProgramWarmUp final {
public:
    ProgramWarmUp() = delete;

    // Starts the loading on Qt's global thread pool, which waits for it as the program ends. Main
    // thread, once the device's idiom is set.
    static void start(bool offlineDirectory);
    // The same, on the calling thread.
    static void run(bool offlineDirectory);
    // Draws the texts the first screens draw first, in their fonts, where nobody sees them: the
    // first text drawn at each size loads the fonts and their glyphs. Main thread, while the start-up
    // steps wait.
    static void drawFirstTexts();
    // The images the first list's screen, rows and tiles draw, in the order they are first drawn:
    // each took the main thread milliseconds to decode on the way from the second step to the
    // first list.
    static QStringList firstListImages(bool tablet);
};
