/*
 * Drives the layer around the HUD box. A show attaches the layer to the first window, starts the
 * box's own animation and fades the layer in; a hide runs the box's hide beside a fade out, and
 * the end of that fade takes the layer out of the window again. The box's visible flag and
 * m_isHiding decide whether a call goes ahead. A show also turns device orientation notifications
 * off, counted in m_orientationNotificationsOff, and the end of the hide or the destructor turns
 * them back on.
 */
#include "SPTwitterStatusActivityIndicatorWindow.h"

#include <numbers>

#include <QEvent>

#include "UI/ActivityIndicatorView.h"
#include "UI/Animator.h"
#include "UI/DeviceFrame.h"
#include "UI/Window.h"

SPTwitterStatusActivityIndicatorWindow::SPTwitterStatusActivityIndicatorWindow(const QString &statusText,
                                                                               QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    resize(DeviceFrame::screenSize(Device::currentDevice().userInterfaceIdiom(),
                              Device::currentDevice().statusBarOrientation()));
    m_activityIndicatorView = new SPTwitterStatusActivityIndicatorView(rect(), statusText, this);
    // The qualified call hides the plain widget at once; the box's own hide() is a separate method
    // that animates.
    m_activityIndicatorView->QWidget::hide();
    connect(m_activityIndicatorView, &SPTwitterStatusActivityIndicatorView::hideRequested, this,
            &SPTwitterStatusActivityIndicatorWindow::hide);

    connect(&Device::currentDevice(), &Device::statusBarOrientationChanged, this,
            &SPTwitterStatusActivityIndicatorWindow::layoutForOrientation);
    // Applied once by hand, because the signal only reports later changes.
    layoutForOrientation(Device::currentDevice().statusBarOrientation());
}

SPTwitterStatusActivityIndicatorWindow::~SPTwitterStatusActivityIndicatorWindow()
{
    // A layer destroyed while it shows still owes the device a begin for its end; the loop pays
    // back whatever is outstanding.
    while (m_orientationNotificationsOff > 0) {
        --m_orientationNotificationsOff;
        Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    }
}

void SPTwitterStatusActivityIndicatorWindow::showWithActivityIndicatorHidden(bool hidden)
{
    if (m_activityIndicatorView->isVisible())
        return;
    // A show during a running hide ends that hide now and wins.
    if (m_isHiding) {
        // Closing the old hide by hand keeps the count balanced: it goes from 1 to 0 here and back
        // to 1 at the end of this show.
        if (m_fade)
            m_fade->stop();
        hideAnimationEnded();
    }
    attachToWindow();
    // The box is drawn with its own opacity times this one, so 0 keeps it from flashing up before
    // the fade begins.
    m_activityIndicatorView->setLayerOpacity(0);
    m_activityIndicatorView->startAnimating();
    m_activityIndicatorView->activityIndicatorView()->setVisible(!hidden);
    m_activityIndicatorView->show();
    QWidget::show();
    raise();
    fadeLayer(true);
    ++m_orientationNotificationsOff;
    Device::currentDevice().endGeneratingDeviceOrientationNotifications();
}

void SPTwitterStatusActivityIndicatorWindow::mayHideHUD(bool mayHide)
{
    m_activityIndicatorView->setMayHide(mayHide);
}

void SPTwitterStatusActivityIndicatorWindow::hide()
{
    // A second hide during the fade must stop here, or fadeLayer would jump back to full opacity
    // and start over.
    if (!m_activityIndicatorView->isVisible() || m_isHiding)
        return;
    m_activityIndicatorView->stopAnimating();
    m_activityIndicatorView->hide();
    // Set before the fade starts, since the end of the fade clears it.
    m_isHiding = true;
    fadeLayer(false);
}

void SPTwitterStatusActivityIndicatorWindow::fadeLayer(bool in)
{
    if (m_fade)
        m_fade->stop();
    // At t = 0.25 a fade in gives 0.25 and a fade out 0.75.
    const auto step = [this, in](qreal t) { m_activityIndicatorView->setLayerOpacity(in ? t : 1 - t); };
    step(0);
    Animator::Completion ended;
    // Only a fade out has work left at its end: hideAnimationEnded detaches the layer.
    if (!in)
        ended = [this] { hideAnimationEnded(); };
    m_fade = Animator::drive(this, AnimationMilliseconds / 1000.0, step, std::move(ended));
}

// Reached from the end of the fade out, or directly from a show that cuts the hide short. The
// orientation count is given back before the visibility check, so it is returned even when the
// layer stays.
void SPTwitterStatusActivityIndicatorWindow::hideAnimationEnded()
{
    m_isHiding = false;
    if (m_orientationNotificationsOff > 0) {
        --m_orientationNotificationsOff;
        Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    }
    // A show that started while this hide ran keeps the layer.
    if (m_activityIndicatorView->isVisible())
        return;
    QWidget::hide();
    if (m_host)
        m_host->removeEventFilter(this);
    // Without a parent the layer is not deleted along with the window. Clearing m_host makes the
    // next attachToWindow see a change and set the parent and event filter again.
    setParent(nullptr);
    m_host = nullptr;
}

void SPTwitterStatusActivityIndicatorWindow::attachToWindow()
{
    const QList<Window *> windows = Window::windows();
    QWidget *host = windows.isEmpty() ? nullptr : windows.first();
    if (host != m_host) {
        if (m_host)
            m_host->removeEventFilter(this);
        m_host = host;
        // Qt hides a widget when its parent changes, so the caller attaches first and calls
        // QWidget::show afterwards.
        setParent(host);
        if (host)
            host->installEventFilter(this);
    }
    if (host)
        setGeometry(host->rect());
}

bool SPTwitterStatusActivityIndicatorWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    // A new child is stacked above its siblings, so the layer has to be raised again. The
    // qualified isVisible asks about this widget, while the class's own asks about the box.
    if (watched == m_host && event->type() == QEvent::ChildAdded && QWidget::isVisible())
        raise();
    return QWidget::eventFilter(watched, event);
}

void SPTwitterStatusActivityIndicatorWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_activityIndicatorView->setGeometry(rect());
}

void SPTwitterStatusActivityIndicatorWindow::layoutForOrientation(InterfaceOrientation orientation)
{
    switch (orientation) {
    case InterfaceOrientation::LandscapeLeft:
        m_rotationAngle = 3 * std::numbers::pi / 2;
        break;
    case InterfaceOrientation::LandscapeRight:
        m_rotationAngle = std::numbers::pi / 2;
        break;
    case InterfaceOrientation::Portrait:
        m_rotationAngle = 0;
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        // Returns before the resize as well, so both the angle and the size stay as they were.
        return;
    }
    // The host window turns its own bounds; without one the layer swaps its sides itself.
    if (!m_host) {
        // Sorting the sides makes a repeated call harmless: 320 by 480 becomes 480 by 320 in
        // landscape and stays so if landscape is reported again.
        const int longer = qMax(width(), height());
        const int shorter = qMin(width(), height());
        resize(isLandscape(orientation) ? QSize(longer, shorter) : QSize(shorter, longer));
    }
}
