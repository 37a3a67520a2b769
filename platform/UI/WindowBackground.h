#pragma once

class QImage;
class QWidget;

// What a top-level window shows from the moment the window system maps it, before the program's
// first paint reaches the screen. An X11 window that Qt makes has no background of its own, so
// until then a window manager's frame (black with most) shows through it.
class WindowBackground final {
public:
    WindowBackground() = delete;

    // Makes the window's native window if need be and gives it the picture (in device pixels, top
    // left at the window's origin) as its background; call before the window is shown. False where
    // the window system keeps no such background (anything but X11) or it could not be set.
    static bool setBeforeShow(QWidget *window, const QImage &picture);
};
