/*
 * Starts a private X server, shows a red window on it and reads the pixels back to see what
 * background the server holds. main launches the server before the QApplication exists, because Qt
 * reads DISPLAY and QT_QPA_PLATFORM while that object is built. A display name selects xcb, an
 * empty one offscreen, and the two tests split along that choice, so one skips where the other
 * runs.
 */
#include <csignal>
#include <memory>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "UI/WindowBackground.h"

#if DEDERU_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace {

constexpr int kTimeout = 20000;

// A display of the test's own while it lives: an Xvfb that names its display number itself.
class OwnDisplay final {
public:
    OwnDisplay()
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // If the read end already is descriptor 3, the dup2 below replaces it in the child, so it
        // needs no close.
        if (pipe[0] != kNumberFd)
            posix_spawn_file_actions_addclose(&actions, pipe[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], kNumberFd);
        char program[] = "Xvfb";
        char displayfd[] = "-displayfd";
        char fd[] = "3";
        char nolisten[] = "-nolisten";
        char tcp[] = "tcp";
        char screen[] = "-screen";
        char zero[] = "0";
        char size[] = "800x600x24";
        char *arguments[] = {program, displayfd, fd, nolisten, tcp, screen, zero, size, nullptr};
        const bool started = posix_spawnp(&m_pid, program, &actions, nullptr, arguments, environ) == 0;
        // The parent gives up its write end after the spawn; while it held one, a server that
        // exits early would not show as end of file and poll would wait out its time.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (!started) {
            // posix_spawnp leaves the pid unspecified on failure, and the destructor signals any
            // positive one.
            m_pid = -1;
            ::close(pipe[0]);
            return;
        }
        // The number comes once the server takes connections; a server that fails closes the pipe.
        QByteArray number;
        char c = 0;
        pollfd wait{pipe[0], POLLIN, 0};
        // The timeout counts for each byte, not for the whole number. On timeout, error or end of
        // file c holds something other than a newline, so the name stays empty; "99" and a newline
        // give ":99".
        while (::poll(&wait, 1, kTimeout) == 1 && ::read(pipe[0], &c, 1) == 1 && c != '\n')
            number.append(c);
        ::close(pipe[0]);
        if (c == '\n' && !number.isEmpty())
            m_name = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~OwnDisplay()
    {
        // kill with -1 or 0 would reach a whole set of processes instead of one server.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    QString name() const { return m_name; }

private:
    static constexpr int kNumberFd = 3;
    pid_t m_pid = -1;
    QString m_name;
};

// Paints itself red: whatever else the window shows comes from its background.
class RedWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

// Yellow fills only the top left quarter, so a shifted, flipped or tiled background differs from
// the picture.
QImage picture(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::darkBlue);
    painter.fillRect(QRect(QPoint(), size / 2), Qt::yellow);
    return image;
}

} // namespace

// The window system paints a window's background the moment it maps it, before the program's first
// frame arrives: that background is the picture asked for.
class tst_WindowBackground : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWindowSystemPaintsThePicture()
    {
#if DEDERU_HAVE_XCB
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            QSKIP("no X server to run on (Xvfb missing)");
        RedWindow window;
        window.setAttribute(Qt::WA_OpaquePaintEvent);
        window.resize(300, 200);
        // Asking for the id creates the native window now, while it is still unmapped.
        window.winId();
        const QImage wanted = picture(window.size() * window.devicePixelRatio());
        QVERIFY(WindowBackground::setBeforeShow(&window, wanted));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        // The server clears the window to its background, over what the program painted.
        xcb_connection_t *connection = x11->connection();
        const auto id = xcb_window_t(window.winId());
        // Zero width and height reach to the window's far edges. The 0 before the id asks for no
        // expose events, so the program is not told to paint red over the result. The server
        // handles one connection's requests in order, so the image is taken after the clearing.
        xcb_clear_area(connection, 0, id, 0, 0, 0, 0);
        const xcb_get_image_cookie_t cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                                            uint16_t(wanted.width()), uint16_t(wanted.height()), ~0u);
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(connection, cookie, nullptr), &std::free);
        QVERIFY(reply);
        QCOMPARE(int(xcb_get_image_data_length(reply.get())), int(wanted.sizeInBytes()));
        // This QImage uses the reply's memory without copying, so the reply has to outlive it. The
        // length check above keeps it from reading past the data: 300 x 200 pixels of 4 bytes are
        // 240000.
        const QImage shown(xcb_get_image_data(reply.get()), wanted.width(), wanted.height(), QImage::Format_RGB32);
        QCOMPARE(shown.pixel(10, 10), qRgb(255, 255, 0));
        QCOMPARE(shown.pixel(wanted.width() - 10, wanted.height() - 10), QColor(Qt::darkBlue).rgb());
        QCOMPARE(shown, wanted);
#else
        QSKIP("built without X11");
#endif
    }

    void elsewhereNothingIsSet()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QSKIP("runs on X11");
        RedWindow window;
        QVERIFY(!WindowBackground::setBeforeShow(&window, picture(QSize(10, 10))));
    }
};

int main(int argc, char *argv[])
{
    // Declared before the application, so it is destroyed after it and the server outlives Qt's
    // connection.
    const OwnDisplay display;
    if (display.name().isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", display.name().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    tst_WindowBackground test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WindowBackground.moc"
