#pragma once

#include <functional>
#include <optional>

#include <QString>

class QObject;

// Client of the crash-report service. It tells whether this is a store build: set at build time
// (DEDERU_STORE_BUILD) or by the "StoreBuild" setting; neither means a test build.
//
// Started, it leaves a marker file in its folder for the life of the run and catches the fatal
// signals: their handler writes the seconds since the start into the marker and lets the signal end
// the program as it would have. A marker found at the next start means the last run did not quit in
// order: it crashed, after the seconds written there, or was killed, when nothing was written.
// "Sending" a report keeps it as CrashReports/LastCrash.txt below the folder, the newest only.
class CrashReporter final {
    Q_DISABLE_COPY_MOVE(CrashReporter)

public:
    static inline const QString kStoreBuildKey = QStringLiteral("StoreBuild");
    static inline const QString kReportsFolder = QStringLiteral("CrashReports");
    static inline const QString kMarkerFileName = QStringLiteral("Running");
    static inline const QString kReportFileName = QStringLiteral("LastCrash.txt");

    enum class SendOutcome { Finished, Failed };
    using SendDone = std::function<void(SendOutcome outcome)>;

    // The program's reporter, on the data folder (Paths::root()).
    static CrashReporter &shared();
    // A reporter on another folder (tests).
    explicit CrashReporter(const QString &folder);
    ~CrashReporter();

    bool isStoreBuild() const;

    // Reads what the last run left, writes this run's marker and catches the fatal signals. Once;
    // only one reporter catches signals at a time. False when the marker could not be written (the
    // next start will not know about a crash of this run).
    bool start();
    // The orderly end: the signals take their default action again and the marker goes.
    void stop();
    bool isStarted() const { return m_started; }

    bool didCrashInLastSession() const { return m_lastRunCrashed; }
    // Seconds from the crashed run's start to its crash; none when it was killed or did not crash.
    std::optional<double> timeIntervalCrashAfterLaunch() const { return m_crashAfter; }

    // Keeps the report in place of the last one; `done` hears on a later turn of the event loop,
    // while `context` lives.
    void sendReport(const QString &text, QObject *context, SendDone done);

    QString markerFilePath() const;
    QString reportFilePath() const;

private:
    CrashReporter();
    void readLastRun();

    QString m_folder;
    bool m_started = false;
    bool m_lastRunCrashed = false;
    std::optional<double> m_crashAfter;
    int m_markerFd = -1;
};
