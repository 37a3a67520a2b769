#pragma once

#include <QDateTime>

// Wall time for every time-dependent rule; tests fix or move it.
class Clock final {
public:
    Clock() = delete;

    static QDateTime now();
    // Seconds since 1970 with the fraction, as the program's records keep time.
    static double secondsSince1970();

    static void setFixed(const QDateTime &time);
    static void setFixedSeconds(double secondsSince1970);
    // Under a fixed clock, delayed calls that fall due run before advance returns (DelayedCall).
    static void advance(double seconds);
    static void useSystemTime();
    static bool isFixed();
};
