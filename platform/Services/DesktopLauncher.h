#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// Starts the desktop's helper programs (xdg-email, xdg-open) on their own, always with an argument
// list and never through a shell. Tests install a launcher of their own to see what would start.
class DesktopLauncher {
public:
    virtual ~DesktopLauncher() = default;

    // The launcher in use: the one a test installed, else the system's.
    static DesktopLauncher &shared();
    // Not owned; nullptr goes back to the system's launcher.
    static void setShared(DesktopLauncher *launcher);

    // The full path of the program found on PATH; empty when there is none.
    virtual QString findProgram(const QString &name) const;
    // Whether the desktop names a program for mail: a handler of mail links in its associations, a
    // MAILER command, or a desktop that keeps a mail program in settings of its own. Without one,
    // xdg-email only tries web browsers, and takes seconds to say that it found nothing.
    virtual bool hasMailProgram() const;
    virtual bool startDetached(const QString &program, const QStringList &arguments);

    // Starts the program and tells `finished` its exit code once it ends, on the main thread; -1 when
    // it could not start or crashed. Main thread only. A program still running when this program
    // quits is ended then.
    using Finished = std::function<void(int exitCode)>;
    virtual void start(const QString &program, const QStringList &arguments, Finished finished);
};
