#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Services/DesktopLauncher.h"

// Stands in for the desktop's helper programs while it lives: it knows the programs it is told
// about, starts nothing and records each start.
class RecordingLauncher final : public DesktopLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
    };

    explicit RecordingLauncher(const QSet<QString> &programs = {QStringLiteral("xdg-email"), QStringLiteral("xdg-open")});
    ~RecordingLauncher() override;

    QString findProgram(const QString &name) const override;
    // A recording desktop names a mail program unless told otherwise.
    bool hasMailProgram() const override { return m_hasMailProgram; }
    void setHasMailProgram(bool has) { m_hasMailProgram = has; }
    bool startDetached(const QString &program, const QStringList &arguments) override;
    // Recorded like a detached start; the program "ends" on a later turn of the event loop with the
    // exit status set, or only when the test says so while ends are held.
    void start(const QString &program, const QStringList &arguments, Finished finished) override;

    void setPrograms(const QSet<QString> &programs) { m_programs = programs; }
    void setStartSucceeds(bool succeeds) { m_startSucceeds = succeeds; }
    // What a watched program's end reports: its exit status, or -1 when starts fail.
    void setExitCode(int exitCode) { m_exitCode = exitCode; }
    void setHoldEnds(bool hold) { m_holdEnds = hold; }
    // Ends the oldest held program with the exit status; false when none is held.
    bool endHeld(int exitCode);
    const QList<Start> &starts() const { return m_starts; }
    void clear() { m_starts.clear(); }

    // The path findProgram answers for a known program.
    static QString pathOf(const QString &name) { return QStringLiteral("/usr/bin/") + name; }

private:
    QSet<QString> m_programs;
    QList<Start> m_starts;
    bool m_startSucceeds = true;
    bool m_hasMailProgram = true;
    int m_exitCode = 0;
    bool m_holdEnds = false;
    QList<Finished> m_held;
};
