#pragma once

// The idiom and scale of the screen the program draws for, as far as addresses and image sizes
// depend on them. The window layer knows the device; it hands both over at start (and whenever
// they change), since this library does not link it. Until then: a phone of scale 1, which is also
// what a device that cannot tell its idiom counts as. Readable from any thread.
class ScreenTraits final {
public:
    enum Idiom { Phone = 0, Tablet = 1 };

    ScreenTraits() = delete;

    static void setScreenTraits(Idiom idiom, double scale);
    static Idiom idiom();
    static bool isTablet() { return idiom() == Tablet; }
    static double scale();
};
