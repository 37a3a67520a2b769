#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The second web browser pages can be handed to besides the desktop's default one: found on PATH
// under one of its program names, started with the address as its one argument. Starts go through
// DesktopLauncher, so tests see them.
class BrowserOpener final {
public:
    // The browser's program names, in the order they are looked for.
    static const QStringList &chromeProgramNames();

    static BrowserOpener &sharedInstance();

    bool isChromeInstalled() const;
    // Only http and https addresses are handed over; false when the address is none of these, the
    // browser is missing or it could not start.
    bool openInChrome(const QUrl &url);

private:
    BrowserOpener() = default;
    QString chromeProgram() const;
};
