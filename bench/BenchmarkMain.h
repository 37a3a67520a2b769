#pragma once

#include <functional>

// Runs the program's registered benchmarks inside a Qt application (a widget application for the
// benches of screen widgets) whose file root is a fresh temporary folder; prepare runs after the
// root is set, before the first benchmark.
int runBenchmarks(int argc, char **argv, const std::function<void()> &prepare = {});
