#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QSize>

class QImage;

// Runs the program's registered benchmarks inside a Qt application (a widget application for the
// benches of screen widgets) whose file root is a fresh temporary folder; prepare runs after the
// root is set, before the first benchmark.
int runBenchmarks(int argc, char **argv, const std::function<void()> &prepare = {});

// This thread's processor time in milliseconds: on a machine busy with other work it leaves out the
// waits for a core.
double threadCpuMs();
// The value below which the fraction (0 to 1) of the values lie.
double percentile(std::vector<double> values, double fraction);
// The process's resident size in megabytes from the status field ("VmRSS:" now, "VmHWM:" its peak).
double residentMegabytes(const char *field = "VmRSS:");
// A photo-like JPEG as cameras send them: smooth gradients with fine noise, so that the codec has
// real work to do; the seed varies the noise.
QByteArray cameraJpeg(const QSize &size, quint32 seed = 42);
// The image as a JPEG of the given quality (0 to 100).
QByteArray jpegBytes(const QImage &image, int quality);
