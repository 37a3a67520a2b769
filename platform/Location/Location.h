#pragma once

#include <QDateTime>

// One position fix of the device.
struct Location final {
    double latitude = 0;
    double longitude = 0;
    // Radius of uncertainty in metres; negative when the fix carries no valid accuracy.
    double horizontalAccuracy = -1;
    QDateTime timestamp;
};
