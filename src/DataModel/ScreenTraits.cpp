/*
 * Holds the screen's idiom and scale in two separate atomics, so a reader during setScreenTraits
 * may see one new value beside an old one.
 */
#include "ScreenTraits.h"

#include <atomic>

namespace {

std::atomic<int> s_idiom{ScreenTraits::Phone};
std::atomic<double> s_scale{1.0};

} // namespace

void ScreenTraits::setScreenTraits(Idiom idiom, double scale)
{
    // Any idiom but Tablet is stored as Phone, and a scale not above zero as 1.
    s_idiom = idiom == Tablet ? Tablet : Phone;
    s_scale = scale > 0 ? scale : 1.0;
}

ScreenTraits::Idiom ScreenTraits::idiom()
{
    return s_idiom == Tablet ? Tablet : Phone;
}

double ScreenTraits::scale()
{
    return s_scale;
}
