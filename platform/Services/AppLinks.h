#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class QObject;

// Opens addresses with the desktop's handler for their scheme (xdg-open), the way links leave the
// program for a browser, a mail client or another program.
class AppLinks final {
public:
    AppLinks() = delete;

    // Whether an address of this scheme can be handed on: the opener exists and, for schemes other
    // than http and https, a desktop entry handles "x-scheme-handler/<scheme>". Local files are
    // never opened.
    static bool canOpenURL(const QUrl &url);
    // Whether a desktop entry named in the desktop's associations handles "x-scheme-handler/<scheme>".
    static bool hasSchemeHandler(const QString &scheme);
    static bool openURL(const QUrl &url);

    // How long xdg-open may run before the address counts as opened: it may keep running as long as
    // the program it started, and its exit then says nothing about this address.
    static constexpr double kOpenSettleSeconds = 10.0;
    // Hands the address on as openURL does, without blocking, and tells `failed` why when it could
    // not be opened (no opener, nothing for its scheme, the opener failed), in a sentence for the
    // person. Heard at most once, on the main thread and only while `context` lives.
    using Failed = std::function<void(const QString &problem)>;
    static void openURL(const QUrl &url, QObject *context, Failed failed);
};
