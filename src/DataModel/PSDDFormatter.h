#pragma once

#include <atomic>

#include <QString>

#include "Services/Logger.h"

// Console line: "<time>(<thread id>) <tag> <message> <<line>>", time as "yyyy-MM-dd HH:mm:ss:SSS";
// without " <<line>>" when source lines are off.
class PSDDFormatter final {
public:
    PSDDFormatter() = default;

    QString formatLogMessage(const LogMessage &message) const;
    void setShowsSourceLine(bool shows) { m_showsSourceLine = shows; }

    // "Err!", "Warn", four blanks for info, "Verb", "Event".
    static QString tagForFlag(int flag);

private:
    std::atomic<bool> m_showsSourceLine = true;
};
