#include "App/LaunchViewController.h"

#include <QEvent>

#include "App/LaunchScreenWindow.h"
#include "Foundation/Bundle.h"
#include "UI/Autoresizing.h"
#include "UI/Device.h"
#include "UI/DeviceFrame.h"
#include "UI/ImageView.h"
#include "UI/Window.h"

namespace {

constexpr int kStatusBarHeight = 20;

QSize mainScreenSize()
{
    return DeviceFrame::screenSize(Device::currentDevice().userInterfaceIdiom(), InterfaceOrientation::Portrait);
}

} // namespace

LaunchViewController::LaunchViewController(QObject *parent)
    : BaseViewController(parent)
{}

QString LaunchViewController::launchImageName()
{
    return LaunchScreenWindow::imageName(Device::currentDevice().userInterfaceIdiom());
}

void LaunchViewController::loadView()
{
    const QSize screen = mainScreenSize();
    auto *root = new QWidget;
    root->resize(screen);
    const int m = qMax(screen.width(), screen.height());
    auto *imageView = new ImageView(Bundle::imageNamed(launchImageName()), root);
    if (Device::currentDevice().isPad()) {
        // The image is the whole screen, status bar included, as on a phone; the window may be
        // turned or smaller than the device: the whole image, as large as the screen area holds it,
        // in its middle. At the device's size it is drawn as it is, with no scaling on the way to
        // the first frame.
        imageView->setContentMode(ImageView::ScaleAspectFit);
        imageView->setGeometry(root->rect().adjusted(0, -kStatusBarHeight, 0, 0));
        Autoresizing::setAutoresizingMask(imageView, Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    } else {
        // The image is the whole screen, status bar included, so on a phone it starts under the bar.
        imageView->setContentMode(ImageView::Left);
        imageView->setGeometry(0, -kStatusBarHeight, m, m);
    }
    imageView->installEventFilter(this);
    m_loadingImageView = imageView;
    setView(root);
}

bool LaunchViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_loadingImageView && event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // After the paint itself: the image is on screen once this turn of the loop ends.
        QMetaObject::invokeMethod(this, &LaunchViewController::launchScreenPainted, Qt::QueuedConnection);
    }
    return BaseViewController::eventFilter(watched, event);
}

bool LaunchViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return Device::currentDevice().isPad() || orientation == InterfaceOrientation::Portrait;
}
