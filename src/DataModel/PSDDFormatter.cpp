/*
 * Turns a log message into one console line: formatLogMessage converts the time stamp to local
 * time, takes the tag from tagForFlag and appends the source line when that is switched on.
 */
#include "PSDDFormatter.h"

#include <QDateTime>

QString PSDDFormatter::tagForFlag(int flag) {
    switch (flag) {
    case LogFlag::Error:
        return QStringLiteral("Err!");
    case LogFlag::Warning:
        return QStringLiteral("Warn");
    case LogFlag::Verbose:
        return QStringLiteral("Verb");
    case LogFlag::Event:
        return QStringLiteral("Event");
    default:
        return QStringLiteral("    ");
    }
}

QString PSDDFormatter::formatLogMessage(const LogMessage &message) const {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(message.timestampMs).toLocalTime();
    const QString line = QStringLiteral("%1(%2) %3 %4")
                             .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz")),
                                  QString::number(message.threadId), tagForFlag(message.flag), message.message);
    // The suffix is filled in by itself, so a "%1" inside the logged message is never taken for a
    // place marker.
    return m_showsSourceLine ? line + QStringLiteral(" <%1>").arg(message.line) : line;
}
