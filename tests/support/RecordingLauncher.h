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
    bool startDetached(const QString &program, const QStringList &arguments) override;

    void setPrograms(const QSet<QString> &programs) { m_programs = programs; }
    void setStartSucceeds(bool succeeds) { m_startSucceeds = succeeds; }
    const QList<Start> &starts() const { return m_starts; }
    void clear() { m_starts.clear(); }

    // The path findProgram answers for a known program.
    static QString pathOf(const QString &name) { return QStringLiteral("/usr/bin/") + name; }

private:
    QSet<QString> m_programs;
    QList<Start> m_starts;
    bool m_startSucceeds = true;
};
