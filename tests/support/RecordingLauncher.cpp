/*
 * Answers launcher calls from its settings and lists. The constructor installs the object as the
 * shared launcher and the destructor clears that again; start() either queues its callback for
 * endHeld() or posts it to the event loop.
 */
#include "RecordingLauncher.h"

#include <QTimer>

RecordingLauncher::RecordingLauncher(const QSet<QString> &programs)
    : m_programs(programs)
{
    DesktopLauncher::setShared(this);
}

RecordingLauncher::~RecordingLauncher()
{
    DesktopLauncher::setShared(nullptr);
}

QString RecordingLauncher::findProgram(const QString &name) const
{
    return m_programs.contains(name) ? pathOf(name) : QString();
}

bool RecordingLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    m_starts.append({program, arguments});
    return m_startSucceeds;
}

void RecordingLauncher::start(const QString &program, const QStringList &arguments, Finished finished)
{
    m_starts.append({program, arguments});
    if (m_holdEnds) {
        m_held.append(std::move(finished));
        return;
    }
    // The exit code is captured now, so a later setExitCode() does not change this end.
    QTimer::singleShot(0, [finished = std::move(finished), exitCode = m_startSucceeds ? m_exitCode : -1] {
        if (finished)
            finished(exitCode);
    });
}

bool RecordingLauncher::endHeld(int exitCode)
{
    if (m_held.isEmpty())
        return false;
    // Taken off the list first, so that a callback may itself start or end held programs.
    const Finished finished = m_held.takeFirst();
    if (finished)
        finished(exitCode);
    return true;
}
