#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include "App/LaunchServices.h"

class CrashReporter;
class RemoteDefaultsFetcher;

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

    // The launch-link test, the same for every link whatever its way in: a link of either scheme
    // whose query begins with one of the five keys, and whose key acted on has a value that decodes
    // and is not empty (an integer for "id").
    static bool actsOnLink(const QUrl &url);
    bool handlesLink(const QUrl &url) const override;
    // Schedules the link's action on the installed delegate. False for a link that fails the test,
    // or while the landscape pager is shown (links there belonged to a social-network login, which
    // this program does not make).
    bool openLink(const QUrl &url) override;
    bool openImport(const QByteArray &text) override;

    static bool isProgramScheme(const QUrl &url);

    // The legacy bookmarks database: its first use imports it; the caller loads the model next.
    void importLegacyBookmarks() override;
    // Forgets the import state of a database that was made; never makes one, so never imports.
    void resetDatabase() override;

    // The social network's session: the settings switch logs out and forgets the stored token.
    void logOutSocialNetwork() override;
    void moveSocialNetworkToken() override;
    // ---- Crash reports and the cloud crash guard
    static inline const QString kCloudCrashCountKey = QStringLiteral("kiCloudmountCrashes");
    static inline const QString kDeveloperMailAddressKey = QStringLiteral("DeveloperMailAddress");
    static constexpr double kStartupCrashSeconds = 5.0;
    // The hold of the second step ends at the latest then, should the report's outcome not come.
    static constexpr double kCrashReportFallbackSeconds = 10.0;
    static constexpr int kCorruptFileQuestionTag = 200;

    // The program's reporter unless one is given (tests).
    explicit ProgramLaunchServices(CrashReporter *crashReporter = nullptr);
    ~ProgramLaunchServices() override;
    CrashReporter &crashReporter() const { return *m_crashReporter; }

    // Starts the reporter; when the last run crashed, logs it, sets the model's crash flag and keeps
    // the report; its outcome (or the fallback) lets the held second step run.
    void startCrashReporter() override;
    bool didCrashInLastSessionOnStartup() const override;
    bool didCrashInLastSessionInICloud() const override;
    bool countCloudCrash() override;
    void showAlertAskingForiCloudCorruptFile() override;
    // "Crash after", "iCloud Crash" and "Language" lines, then the end of the log.
    QString crashReportLogText() const;
    // Mails the saved cloud data to the developer; without a mail program it is only deleted.
    void startExportiCloudCorruptData();
    static QString corruptFilePath();
    static void cleanCorruptFile();
    // The first of the program's localizations the person prefers.
    static QString preferredLocalization();

    // ---- Remote configuration
    static inline const QString kRemoteConfigurationBaseURLKey = QStringLiteral("RemoteConfigurationBaseURL");
    static inline const QString kGroundControlLastCheckKey = QStringLiteral("GroundControlLastCheck");
    static inline const QString kGroundControlCheckIntervalKey = QStringLiteral("GroundControlCheckInterval");
    static inline const QString kFeatureCheckForUpdatesKey = QStringLiteral("FeatureCheckForUpdates");
    static inline const QString kReviewsAlertBannedKey = QStringLiteral("reviewsAlertBanned");

    void initializeGroundControl(int checkIntervalDays) override;
    bool shouldUpdateGroundControlData();
    void updateGroundControlFeatures();
    // The configuration's address; empty when none is set or the one set may not be fetched.
    static QUrl groundControlURL();
    std::optional<QDateTime> groundControlLastCheck() const { return m_groundControlLastCheck; }
    unsigned groundControlCheckInterval() const { return m_groundControlCheckInterval; }
    bool isFeatureStoreUpdateCheckEnabled() const { return m_featureStoreUpdateCheckEnabled; }
    bool isFetchingGroundControl() const;

    // ---- Review hint
    bool showReviewHint() const override;
    void didSelectReviewHint() override;

private:
    CrashReporter *m_crashReporter;
    mutable std::optional<bool> m_didCrashOnStartup;
    mutable std::optional<bool> m_didCrashInICloud;
    std::optional<QDateTime> m_groundControlLastCheck;
    unsigned m_groundControlCheckInterval = 0;
    bool m_featureStoreUpdateCheckEnabled = false;
    std::unique_ptr<RemoteDefaultsFetcher> m_groundControlFetcher;
};
