#pragma once

#include <QByteArray>
#include <QString>

// What every harness needs before its first input: an application object, a throw-away file root
// for settings and caches, and logging turned down so that it does not slow the runs.
class FuzzEnvironment final {
public:
    FuzzEnvironment() = delete;

    static void setUp(const char *programName);
    // The input as text, the way answers and files are read: UTF-8, invalid bytes replaced.
    static QString text(const uint8_t *data, size_t size);
    static QByteArray bytes(const uint8_t *data, size_t size);
    // A promise the code under test broke: reported and aborted, so that the fuzzer keeps the input.
    static void require(bool condition, const char *what);
};
