#pragma once

#include <QUrl>

// Opens addresses with the desktop's handler for their scheme (xdg-open), the way links leave the
// program for a browser, a mail client or another program.
class AppLinks final {
public:
    AppLinks() = delete;

    // Whether an address of this scheme can be handed on: the opener exists and, for schemes other
    // than http and https, a desktop entry handles "x-scheme-handler/<scheme>". Local files are
    // never opened.
    static bool canOpenURL(const QUrl &url);
    static bool openURL(const QUrl &url);
};
