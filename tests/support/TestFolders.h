#pragma once

#include <QString>

// Where the tests find the source tree's fixtures and the build tree's programs, and where they
// leave what they write. Only this class's source is compiled with the two trees' places, so a
// clone elsewhere compiles every test to what the compiler cache already holds.
class TestFolders final {
public:
    TestFolders() = delete;

    static QString sourceTree();
    static QString buildTree();
    // Files kept with the tests (tests/fixtures).
    static QString fixtures();
    // The inputs the fuzzers once tripped on, one folder a harness.
    static QString regressions();
    // Pictures and files the tests leave for a person to look at.
    static QString output();
    // The program's loadable modules, as built.
    static QString modules();
    // The built program.
    static QString program();
    // The helper that stops a change of the model after a given step.
    static QString modelSteps();
};
