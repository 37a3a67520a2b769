/*
 * Uploads a QImage to the X server as a pixmap and makes that pixmap a window's background, over
 * Qt's own xcb connection. setBeforeShow asks the server for the window's depth, accepts only
 * depths whose pixels match QImage's 32-bit layout in memory, converts the picture and sends it in
 * bands of rows. Without DEDERU_HAVE_XCB it only returns false.
 */
#include "WindowBackground.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#if DEDERU_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#if DEDERU_HAVE_XCB
namespace {

// Whether the server keeps pixels of this depth as QImage's 32-bit formats do in memory.
bool takesImageBytesAsTheyAre(xcb_connection_t *connection, uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // Both ends must be little-endian, since the image bytes go out unswapped.
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    // The first format listed for the depth decides: depth 24 kept in 24-bit pixels is refused,
    // because QImage's rows use four bytes per pixel.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32;
    }
    return false;
}

} // namespace
#endif

bool WindowBackground::setBeforeShow(QWidget *window, const QImage &picture)
{
#if DEDERU_HAVE_XCB
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || picture.isNull() || !x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
    if (!geometry || (geometry->depth != 24 && geometry->depth != 32)
        || !takesImageBytesAsTheyAre(connection, geometry->depth))
        return false;
    const uint8_t depth = geometry->depth;
    // The pixmap must have the window's depth, or the server rejects it as a background; at depth
    // 32 the pixels carry alpha.
    const QImage pixels =
        picture.convertToFormat(depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const auto width = uint16_t(std::min(pixels.width(), 0xffff));
    const auto height = uint16_t(std::min(pixels.height(), 0xffff));

    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, depth, pixmap, id, width, height);
    const xcb_gcontext_t context = xcb_generate_id(connection);
    xcb_create_gc(connection, context, pixmap, 0, nullptr);
    // A request holds at most so many bytes: the rows go in bands that fit.
    constexpr uint32_t kRequestHeader = 64;
    // The limit comes in units of four bytes: 65535 units are 262140 bytes, and with 64 set aside
    // and rows of 7680 bytes (1920 pixels) a band is 34 rows.
    const uint32_t requestBytes = xcb_get_maximum_request_length(connection) * 4;
    const auto stride = uint32_t(pixels.bytesPerLine());
    const int band = int(std::max<uint32_t>(1, (requestBytes - kRequestHeader) / stride));
    for (int top = 0; top < height; top += band) {
        const auto rows = uint16_t(std::min(band, height - top));
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, context, width, rows, 0, int16_t(top), 0, depth,
                      rows * stride, pixels.constScanLine(top));
    }
    xcb_free_gc(connection, context);
    const uint32_t background = pixmap;
    const xcb_void_cookie_t changed =
        xcb_change_window_attributes_checked(connection, id, XCB_CW_BACK_PIXMAP, &background);
    // The window keeps what it needs of the pixmap.
    xcb_free_pixmap(connection, pixmap);
    // Waiting for the checked request turns a server error into a false result; null means the
    // change was accepted.
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, changed),
                                                                           &std::free);
    return !error;
#else
    Q_UNUSED(window);
    Q_UNUSED(picture);
    return false;
#endif
}
