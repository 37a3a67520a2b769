#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

// What the launcher (the `dederu` executable, linked against Qt Widgets only) hands to the program
// module it loads once the launch screen is painted. A start the launcher did not paint for hands
// nothing: the program then makes its own application and takes the lock itself.
struct LaunchHandOff {
    // The data folder's lock, taken by the launcher; the program holds it from here on.
    int lockFd = -1;
    // The launcher's launch screen; the program deletes it once its own window shows the same.
    QPointer<QWidget> launchWindow;
    // The launch image the launcher decoded for it, and that image's name: the program's launch
    // screen shows the same one without decoding it again.
    QString launchImageName;
    QImage launchImage;
};

// The program module's entry: the program's main, run on the launcher's application when there is
// one. `handOff` may be null.
using ProgramMain = int (*)(int argc, char *argv[], LaunchHandOff *handOff);
inline constexpr const char *kProgramModule = "libdederu_program.so";
inline constexpr const char *kProgramMainSymbol = "dederuProgramMain";
