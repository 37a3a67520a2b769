/*
 * Works out screen sizes, the idiom for a name and the status strip's fill from the arguments
 * alone, keeping no state.
 */
#include "DeviceFrame.h"

QSize DeviceFrame::screenSize(UserInterfaceIdiom idiom, InterfaceOrientation orientation)
{
    const QSize portrait = idiom == UserInterfaceIdiom::Pad ? QSize(768, 1024) : QSize(320, 480);
    return isLandscape(orientation) ? portrait.transposed() : portrait;
}

QSize DeviceFrame::fittedSize(const QSize &deviceFrame, const QSize &available)
{
    // An invalid area, with a negative side, sets no limit. The frame is never enlarged.
    if (!available.isValid() || (deviceFrame.width() <= available.width() && deviceFrame.height() <= available.height()))
        return deviceFrame;
    // For example, 320x480 in an area of 300x300 becomes 200x300.
    return deviceFrame.scaled(available, Qt::KeepAspectRatio);
}

UserInterfaceIdiom DeviceFrame::idiomFromName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("tablet") || lower == QLatin1String("pad"))
        return UserInterfaceIdiom::Pad;
    return UserInterfaceIdiom::Phone;
}

QLinearGradient DeviceFrame::statusStripGradient(const QRectF &strip)
{
    // The gradient uses the strip's own coordinates, so pass the rectangle in the coordinates it
    // is painted in.
    QLinearGradient gradient(strip.topLeft(), strip.bottomLeft());
    gradient.setColorAt(0, QColor(226, 228, 232));
    gradient.setColorAt(1, QColor(176, 180, 188));
    return gradient;
}
