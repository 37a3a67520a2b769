#pragma once

#include <QByteArray>
#include <QUrl>

// The services that start-up and the lifecycle call in their order but that other parts of the
// program provide: crash reports and the cloud crash guard, remote configuration, the legacy
// bookmarks import, link actions, usage analytics, the social-network session, the
// device position. Each does nothing here; the part that brings a service overrides its calls.
class LaunchServices {
public:
    virtual ~LaunchServices() = default;

    // ---- Crash reports
    virtual void startCrashReporter() {}
    // The last run crashed less than 5 s after its start.
    virtual bool didCrashInLastSessionOnStartup() const { return false; }
    // The last run crashed while it was reading the cloud document.
    virtual bool didCrashInLastSessionInICloud() const { return false; }
    // Counts a crash while reading the cloud document; true from the second on, when cloud sync is
    // to be switched off.
    virtual bool countCloudCrash() { return false; }
    virtual void showAlertAskingForiCloudCorruptFile() {}
    // The network became reachable again.
    virtual void networkBecameReachable() {}

    // ---- Legacy bookmarks database
    // Its first use imports the old bookmarks database when that file is present.
    virtual void importLegacyBookmarks() {}
    virtual void resetDatabase() {}

    // ---- Remote configuration
    virtual void initializeGroundControl(int /*checkIntervalDays*/) {}

    // ---- Usage analytics (no service is configured: events go to the log only)
    virtual void startAnalyticsSession() {}
    virtual void closeAndUploadAnalytics() {}
    virtual void resumeAndUploadAnalytics() {}
    virtual void tagAnalyticsEvent(const QString & /*event*/) {}

    // ---- Social network
    virtual void logOutSocialNetwork() {}
    // Takes a token an earlier installation left in the user-defaults store out of there.
    virtual void moveSocialNetworkToken() {}

    // ---- Review hint
    // The side menu shows its rate-the-program section.
    virtual bool showReviewHint() const { return false; }
    virtual void didSelectReviewHint() {}

    // ---- Links of the program's URL scheme
    // Whether the program acts on this link (the launch-link test).
    virtual bool handlesLink(const QUrl & /*url*/) const { return false; }
    // Runs the link's action; only once start-up loaded the model. False when the program does not
    // act on the link.
    virtual bool openLink(const QUrl & /*url*/) { return false; }
    // Asks about importing a bookmark list given as its UTF-8 bytes (a file, or an import link's
    // text); as openLink, only once start-up loaded the model.
    virtual bool openImport(const QByteArray & /*text*/) { return false; }
};
