#pragma once

#include <QString>

#include "Services/Logger.h"

// Console line: "<time>(<thread id>) <tag> <message> <<line>>", time as "yyyy-MM-dd HH:mm:ss:SSS".
class PSDDFormatter final {
public:
    PSDDFormatter() = default;

    QString formatLogMessage(const LogMessage &message) const;

    // "Err!", "Warn", four blanks for info, "Verb", "Event".
    static QString tagForFlag(int flag);
};
