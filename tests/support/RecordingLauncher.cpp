#include "RecordingLauncher.h"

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
