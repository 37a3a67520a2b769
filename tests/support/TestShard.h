#pragma once

// Some test programs take longer as a whole under the sanitizers on a loaded machine than ctest
// gives one test. CTest runs such a program as several parts (DEDERU_TEST_SHARD="k/n", see
// tests/CMakeLists.txt): part k runs the k-th of every n test functions, each row of a table
// counting as one, in the order the program meets them, and skips the others. Together the parts
// run every function once, those added later too. A test's init() asks before each function:
//
//     if (!TestShard::takesNext())
//         QSKIP("another part of this test runs it");
class TestShard final {
public:
    TestShard() = delete;

    // The environment variable that names the part; a child the test starts to run one given
    // function is started without it.
    static constexpr const char *kVariable = "DEDERU_TEST_SHARD";

    // Whether this part runs the function that comes next; always so when the program runs whole.
    static bool takesNext();
};
