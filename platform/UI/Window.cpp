#include "Window.h"

#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <QHideEvent>

#include "ViewController.h"

namespace {
QList<QPointer<Window>> &allWindows()
{
    static QList<QPointer<Window>> windows;
    return windows;
}
QPointer<Window> s_keyWindow;
} // namespace

Window::Window(QWidget *parent) : QWidget(parent)
{
    allWindows().append(this);
    setWindowTitle(QStringLiteral("Dederu+"));
    auto *rotate = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rotate, &QShortcut::activated, this, [] { Device::currentDevice().rotate(); });
    Device &device = Device::currentDevice();
    connect(&device, &Device::orientationChanged, this, &Window::deviceOrientationChanged);
    connect(&device, &Device::statusBarOrientationChanged, this, &Window::applyStatusBarOrientation);
    connect(&device, &Device::idiomChanged, this, &Window::applySize);
    applySize();
}

Window::~Window()
{
    allWindows().removeAll(this);
    if (m_rootViewController && m_rootViewController->isViewLoaded()
        && m_rootViewController->view()->parentWidget() == this)
        m_rootViewController->view()->setParent(nullptr);
}

QList<Window *> Window::windows()
{
    QList<Window *> result;
    for (const auto &window : allWindows()) {
        if (window)
            result.append(window);
    }
    return result;
}

Window *Window::keyWindow()
{
    if (s_keyWindow)
        return s_keyWindow;
    const auto list = windows();
    return list.isEmpty() ? nullptr : list.first();
}

void Window::makeKeyAndVisible()
{
    s_keyWindow = this;
    show();
    raise();
    activateWindow();
}

void Window::setRootViewController(ViewController *controller)
{
    if (controller == m_rootViewController)
        return;
    ViewController *old = m_rootViewController;
    const bool visible = isVisible();
    if (old && visible)
        old->beginAppearanceTransition(false, false);
    if (controller && visible)
        controller->beginAppearanceTransition(true, false);
    if (old && old->isViewLoaded() && old->view()->parentWidget() == this) {
        old->view()->hide();
        old->view()->setParent(nullptr);
    }
    m_rootViewController = controller;
    layoutRoot();
    if (controller && visible)
        controller->endAppearanceTransition();
    if (old && visible)
        old->endAppearanceTransition();
}

ViewController *Window::topViewController() const
{
    ViewController *top = m_rootViewController;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

QSize Window::screenSize(UserInterfaceIdiom idiom, InterfaceOrientation orientation)
{
    const QSize portrait = idiom == UserInterfaceIdiom::Pad ? QSize(768, 1024) : QSize(320, 480);
    return isLandscape(orientation) ? portrait.transposed() : portrait;
}

void Window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_rootViewController) {
        m_rootViewController->beginAppearanceTransition(true, false);
        m_rootViewController->endAppearanceTransition();
    }
}

void Window::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_rootViewController && !event->spontaneous()) {
        m_rootViewController->beginAppearanceTransition(false, false);
        m_rootViewController->endAppearanceTransition();
    }
}

void Window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRoot();
    if (m_applyingSize)
        return;
    // A window the user resized counts as turned when its longer side changes.
    Device &device = Device::currentDevice();
    const bool landscape = width() > height();
    if (landscape != device.isStatusBarLandscape())
        device.setStatusBarOrientation(landscape ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait);
}

void Window::deviceOrientationChanged(InterfaceOrientation orientation)
{
    ViewController *top = topViewController();
    if (top && !top->shouldAutorotateToInterfaceOrientation(orientation))
        return;
    Device::currentDevice().setStatusBarOrientation(orientation);
}

void Window::applySize()
{
    const Device &device = Device::currentDevice();
    const QSize size = screenSize(device.userInterfaceIdiom(), device.statusBarOrientation());
    if (size != this->size()) {
        m_applyingSize = true;
        resize(size);
        m_applyingSize = false;
    }
}

void Window::applyStatusBarOrientation()
{
    applySize();
    const Device &device = Device::currentDevice();
    if (m_rootViewController)
        m_rootViewController->dispatchRotation(device.statusBarOrientation(), 0.3);
}

void Window::layoutRoot()
{
    if (!m_rootViewController)
        return;
    QWidget *root = m_rootViewController->view();
    if (root->parentWidget() != this)
        root->setParent(this);
    root->setGeometry(rect());
    root->show();
}
