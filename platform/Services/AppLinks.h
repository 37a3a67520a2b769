#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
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
    // As openURL, and then watches the opener: `failed` runs (on the main thread, while the context
    // lives) when the address cannot be handed on or the opener ends in failure, which is how it
    // tells that no program could show it. An opener that waits for its browser tells nothing.
    static void openURL(const QUrl &url, QObject *context, std::function<void()> failed);
};
