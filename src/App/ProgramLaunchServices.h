#pragma once

#include <QString>
#include <QUrl>

#include "App/LaunchServices.h"

// The services this program brings itself: the links of its two URL schemes, and the import of
// the legacy bookmarks database. A link carries one
// key; the first of "id", "url", "place", "import", "importfromwct" it holds decides: the list it
// needs comes to the front after 0.4 s, the action follows (an id search after 1.0 s, the others
// after 0.5 s).
class ProgramLaunchServices final : public LaunchServices {
public:
    static constexpr double kListSwitchDelay = 0.4;
    static constexpr double kActionDelay = 0.5;
    static constexpr double kIdSearchDelay = 1.0;

    // The launch-link test: a link of either scheme whose query begins with one of the five keys.
    bool handlesLink(const QUrl &url) const override;
    // Schedules the link's action on the installed delegate. False for a link of another scheme,
    // without one of the keys, with a value that does not decode, or while the landscape pager is
    // shown (links there belonged to a social-network login, which this program does not make).
    bool openLink(const QUrl &url) override;

    static bool isProgramScheme(const QUrl &url);

    // The legacy bookmarks database: its first use imports it; the caller loads the model next.
    void importLegacyBookmarks() override;
    // Forgets the import state of a database that was made; never makes one, so never imports.
    void resetDatabase() override;

    // The social network's session: the settings switch logs out and forgets the stored token.
    void logOutSocialNetwork() override;
    void moveSocialNetworkToken() override;
};
