#pragma once

#include <QString>

// What this process has mapped, for tests that a library or module comes only with its first use.
class MappedLibraries final {
public:
    MappedLibraries() = delete;
    // Whether a mapped file's name begins with `name` ("libsqlite3", "libdederu_sociallogin").
    static bool contains(const QString &name);
};
