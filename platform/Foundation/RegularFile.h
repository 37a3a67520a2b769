#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Reads a file from a folder others can write into (a shared folder, a cache): only a regular file,
// never through a symbolic link, never waiting on a FIFO or a device, and no more than a bound.
class RegularFile final {
public:
    RegularFile() = delete;

    enum class Refusal { None, CannotOpen, Link, NotRegular, CannotRead, TooLarge };

    struct Contents {
        QByteArray bytes;
        QDateTime modified; // UTC
    };

    // The whole file when it holds at most `bound` bytes; otherwise nothing, with why (`reason`
    // is for a person: "not a regular file", "larger than 100 bytes", ...).
    static std::optional<Contents> read(const QString &path, qint64 bound, Refusal *refusal = nullptr,
                                        QString *reason = nullptr);
};
