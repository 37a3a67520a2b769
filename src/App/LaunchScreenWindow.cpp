#include "App/LaunchScreenWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "Foundation/Bundle.h"
#include "UI/DeviceFrame.h"
#include "UI/WindowBackground.h"

LaunchScreenWindow::LaunchScreenWindow(UserInterfaceIdiom idiom, const QImage &image, QWidget *parent)
    : QWidget(parent)
    // Not kept in the bundle's cache: the launcher needs it for one frame and hands it to the program.
    , m_image(image.isNull() ? Bundle::decodeImageNamed(imageName(idiom)) : image)
{
    setWindowTitle(QStringLiteral("Dederu+"));
    // Painted whole every time: nothing behind it needs clearing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QScreen *screen = QGuiApplication::primaryScreen();
    resize(DeviceFrame::fittedSize(DeviceFrame::screenSize(idiom, InterfaceOrientation::Portrait),
                                   screen ? screen->availableGeometry().size() : QSize()));
}

QString LaunchScreenWindow::imageName(UserInterfaceIdiom idiom)
{
    if (idiom == UserInterfaceIdiom::Pad)
        return QStringLiteral("Default-Portrait~ipad.png");
    return DeviceFrame::screenSize(idiom, InterfaceOrientation::Portrait).height() == 568
               ? QStringLiteral("Default-568h.png")
               : QStringLiteral("Default.png");
}

QImage LaunchScreenWindow::frame() const
{
    const qreal ratio = devicePixelRatioF();
    QImage picture((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    QPainter painter(&picture);
    draw(painter);
    return picture;
}

void LaunchScreenWindow::showEvent(QShowEvent *event)
{
    // Before the window is mapped: a window manager shows it at once, before the first paint
    // reaches the screen, and it then shows this frame rather than black.
    if (!m_painted)
        WindowBackground::setBeforeShow(this, frame());
    QWidget::showEvent(event);
}

void LaunchScreenWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter);
    if (!m_painted) {
        m_painted = true;
        Q_EMIT firstFramePainted();
    }
}

void LaunchScreenWindow::draw(QPainter &painter) const
{
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    // The whole image, status bar strip included, as large as the window holds it, in its
    // middle: at the device's size it is drawn as it is.
    const QSize size = m_image.deviceIndependentSize().toSize().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    if (target.size() == m_image.deviceIndependentSize().toSize())
        painter.drawImage(target.topLeft(), m_image);
    else
        painter.drawImage(target, m_image);
    // The image's strip in the colours the program's window gives it.
    const qreal scale = target.height() / m_image.deviceIndependentSize().height();
    const QRectF strip(target.left(), target.top(), target.width(), DeviceFrame::StatusStripHeight * scale);
    painter.fillRect(strip, DeviceFrame::statusStripGradient(strip));
}
