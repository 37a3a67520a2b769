#pragma once

// The program's name, maker and version as Qt knows them, and with them where its standard folders
// lie: set first by the launcher and again by the program, which may start without it.
class ProgramIdentity final {
public:
    ProgramIdentity() = delete;

    static void apply();
};
