#pragma once

#include <functional>
#include <vector>

// Runs the program's registered benchmarks inside a Qt application (a widget application for the
// benches of screen widgets) whose file root is a fresh temporary folder; prepare runs after the
// root is set, before the first benchmark.
int runBenchmarks(int argc, char **argv, const std::function<void()> &prepare = {});

// This thread's processor time in milliseconds: on a machine busy with other work it leaves out the
// waits for a core.
double threadCpuMs();
// The value below which the fraction (0 to 1) of the values lie.
double percentile(std::vector<double> values, double fraction);
