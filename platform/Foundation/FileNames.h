#pragma once

#include <QString>

// File names made from outside texts (webcam titles): what is left names one file inside the folder
// it is written to.
class FileNames final {
public:
    FileNames() = delete;

    static constexpr qsizetype kMaxLength = 100;

    // Without "/", "\", control characters or "..", without leading or trailing dots and blanks, at
    // most kMaxLength characters; the fallback when nothing is left.
    static QString sanitized(const QString &name, const QString &fallback);
};
