#pragma once

#include <QLinearGradient>
#include <QRectF>
#include <QSize>
#include <QString>

#include "Device.h"

// The device's screen, apart from any window: what the window sizes itself by, and what a start
// paints before the program's window exists. Needs neither a device object nor the settings.
class DeviceFrame final {
public:
    DeviceFrame() = delete;

    // The screen size for the idiom and orientation, in points.
    static QSize screenSize(UserInterfaceIdiom idiom, InterfaceOrientation orientation);
    // The device frame when the available area holds it, else the largest size of its shape that does.
    static QSize fittedSize(const QSize &deviceFrame, const QSize &available);
    // "tablet" or "pad" in any case is a tablet; anything else a phone.
    static UserInterfaceIdiom idiomFromName(const QString &name);
    // The status strip's fill in its ordinary style, for a strip at that place: the launch screen
    // paints it as the program's window does, so the strip keeps its colour when the program
    // takes over.
    static QLinearGradient statusStripGradient(const QRectF &strip);
    static constexpr int StatusStripHeight = 20;
};
