#include "Window.h"

#include "DeviceFrame.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTextEdit>
#include <QToolButton>

#include "Application.h"
#include "BarButtonItem.h"
#include "FocusRing.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "ScrollView.h"
#include "StatusBar.h"
#include "ViewController.h"

namespace {
QList<QPointer<Window>> &allWindows()
{
    static QList<QPointer<Window>> windows;
    return windows;
}
QPointer<Window> s_keyWindow;
} // namespace

namespace {

bool isBackKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier))
           || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
}

bool isMovingKey(const QKeyEvent *event)
{
    static const QList<int> movingKeys{Qt::Key_Up,     Qt::Key_Down,     Qt::Key_Left, Qt::Key_Right,
                                       Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
    return movingKeys.contains(event->key()) && !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
}

// A button or switch with the focus would take the arrows to move the focus on, and a scroll view
// Alt+Left: in this window the arrows move the list instead (only text fields and scroll views keep
// them), and the back keys go back (text fields see them first).
class ListKeysFilter final : public QObject {
public:
    explicit ListKeysFilter(Window *window) : QObject(window), m_window(window) { qApp->installEventFilter(this); }
    ~ListKeysFilter() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || m_sending || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (widget == m_window || widget->window() != m_window || widget != QApplication::focusWidget())
            return false;
        const bool typing = qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
                            || qobject_cast<QTextEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget);
        // Return presses a button with the focus, as Space does.
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier)) {
            if (button->isEnabled())
                button->click();
            return true;
        }
        const bool ownArrows = widget->property(Window::kKeepsArrowKeysProperty).toBool();
        if (typing || !(isBackKey(key) || (isMovingKey(key) && !ownArrows && !qobject_cast<ScrollView *>(widget))))
            return false;
        m_sending = true;
        key->setAccepted(false);
        QCoreApplication::sendEvent(m_window, key);
        m_sending = false;
        return key->isAccepted();
    }

private:
    Window *m_window;
    bool m_sending = false;
};

} // namespace

Window::Window(QWidget *parent) : QWidget(parent)
{
    allWindows().append(this);
    setWindowTitle(QStringLiteral("Dederu+"));
    m_statusBar = new StatusBar(this);
    connect(m_statusBar, &StatusBar::tapped, this, &Window::statusBarTapped);
    // A tap on the strip is the scroll-to-top gesture of the one scroll view that allows it.
    connect(this, &Window::statusBarTapped, this, [this] { ScrollView::scrollToTopInWindow(this); });
    Application &application = Application::sharedApplication();
    application.addWindow(this);
    connect(&application, &Application::statusBarChanged, this, &Window::applyStatusBar);
    auto *rotate = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rotate, &QShortcut::activated, this, [] { Device::currentDevice().rotate(); });
    new ListKeysFilter(this);
    m_focusRing = new FocusRing(this);
    Device &device = Device::currentDevice();
    connect(&device, &Device::orientationChanged, this, &Window::deviceOrientationChanged);
    connect(&device, &Device::statusBarOrientationChanged, this, &Window::applyStatusBarOrientation);
    connect(&device, &Device::idiomChanged, this, &Window::applySize);
    applySize();
    applyStatusBar();
}

Window::~Window()
{
    allWindows().removeAll(this);
    Application::sharedApplication().removeWindow(this);
    if (m_rootViewController && m_rootViewController->isViewLoaded()
        && m_rootViewController->view()->parentWidget() == this)
        m_rootViewController->view()->setParent(nullptr);
}

namespace {

// Presses the item as a person would: its button when it shows one, else its action.
bool pressItem(BarButtonItem *item)
{
    if (!item->isEnabled())
        return false;
    QWidget *shown = item->barWidget();
    auto *button = qobject_cast<QAbstractButton *>(shown);
    if (!button && shown)
        button = shown->findChild<QAbstractButton *>();
    if (button && button->isEnabled()) {
        button->click();
        return true;
    }
    if (!item->hasAction())
        return false;
    item->trigger();
    return true;
}

// The back button a person would press on the bar: the top item's own left item, else the
// platform's back button. Only where there is somewhere to go back to. A presented screen without
// either closes through its "Done" on the right, as a settings sheet has it.
bool pressBack(NavigationBar *bar, bool presented)
{
    NavigationItem *item = bar->topItem();
    if (!item || (bar->items().size() < 2 && !presented))
        return false;
    if (BarButtonItem *left = item->leftBarButtonItem())
        return pressItem(left);
    if (!item->hidesBackButton() && bar->backButton()->isVisibleTo(bar)) {
        bar->backButton()->click();
        return true;
    }
    BarButtonItem *right = item->rightBarButtonItem();
    if (presented && bar->items().size() < 2 && right && right->style() == BarButtonItem::Style::Done)
        return pressItem(right);
    return false;
}

} // namespace

bool Window::goBack()
{
    ViewController *top = m_rootViewController ? m_rootViewController->frontViewController() : nullptr;
    if (!top || !top->isViewLoaded())
        return false;
    if (top->goBackByKey())
        return true;
    QWidget *root = top->view();
    const bool presented = top->presentingViewController() != nullptr;
    // The innermost bar shown is the one in front.
    const QList<NavigationBar *> bars = root->findChildren<NavigationBar *>();
    for (auto bar = bars.crbegin(); bar != bars.crend(); ++bar) {
        if ((*bar)->isVisibleTo(root) && pressBack(*bar, presented))
            return true;
    }
    return false;
}

// Keys no widget took, as while nothing has the focus: the arrows, page keys, Home and End move
// the largest scroll view of the screen on top (its list), which keeps the focus for the next ones;
// Esc and Alt+Left go back.
void Window::keyPressEvent(QKeyEvent *event)
{
    // Esc and Alt+Left that the focused widget left (a search field ends its search with Esc).
    if (isBackKey(event) && !m_forwardingKey) {
        // Taken: the focused widget that passed it on must not send it round to this window again.
        if (goBack()) {
            event->accept();
            return;
        }
    }
    ViewController *top = topViewController();
    // A key the scroll view leaves comes back here through its parents.
    if (!m_forwardingKey && isMovingKey(event) && top && top->isViewLoaded()) {
        ScrollView *largest = nullptr;
        for (ScrollView *view : top->view()->findChildren<ScrollView *>()) {
            if (view->isVisible() && view->isEnabled()
                && (!largest || view->width() * view->height() > largest->width() * largest->height()))
                largest = view;
        }
        if (largest) {
            largest->setFocus(Qt::OtherFocusReason);
            event->setAccepted(true);
            m_forwardingKey = true;
            QCoreApplication::sendEvent(largest, event);
            m_forwardingKey = false;
            if (event->isAccepted())
                return;
        }
    }
    QWidget::keyPressEvent(event);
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

QSize Window::availableSize() const
{
    const QScreen *screen = this->screen();
    if (!screen)
        return {};
    // The title bar and borders take their part once the window manager framed the window.
    const QSize frame = isWindow() ? frameGeometry().size() - size() : QSize(0, 0);
    return screen->availableGeometry().size() - frame.expandedTo(QSize(0, 0));
}

QRect Window::contentRect() const
{
    if (m_statusBar->isHidden() || m_statusBar->barStyle() == Application::StatusBarStyle::BlackTranslucent)
        return rect();
    return rect().adjusted(0, StatusBar::Height, 0, 0);
}

void Window::applyStatusBar()
{
    const Application &application = Application::sharedApplication();
    m_statusBar->setBarStyle(application.statusBarStyle());
    m_statusBar->setVisible(!application.isStatusBarHidden());
    m_statusBar->setGeometry(0, 0, width(), StatusBar::Height);
    m_statusBar->raise();
    layoutRoot();
    Q_EMIT contentRectChanged();
}

void Window::attemptRotationToDeviceOrientation()
{
    ViewController *top = topViewController();
    if (!top)
        return;
    Device &device = Device::currentDevice();
    const InterfaceOrientation current = device.statusBarOrientation();
    InterfaceOrientation target = current;
    if (top->shouldAutorotateToInterfaceOrientation(device.orientation())) {
        target = device.orientation();
    } else if (!top->shouldAutorotateToInterfaceOrientation(current)) {
        for (const InterfaceOrientation candidate : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
                                                     InterfaceOrientation::LandscapeLeft,
                                                     InterfaceOrientation::PortraitUpsideDown}) {
            if (top->shouldAutorotateToInterfaceOrientation(candidate)) {
                target = candidate;
                break;
            }
        }
    }
    device.setStatusBarOrientation(target);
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
    m_statusBar->setGeometry(0, 0, width(), StatusBar::Height);
    layoutRoot();
    Q_EMIT contentRectChanged();
    if (m_applyingSize)
        return;
    // A window the user resized counts as turned, device and all, when its longer side changes.
    Device &device = Device::currentDevice();
    const bool landscape = width() > height();
    if (landscape != device.isStatusBarLandscape()) {
        const InterfaceOrientation turned = landscape ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait;
        device.setOrientation(turned);
        device.setStatusBarOrientation(turned);
    }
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
    const QSize size = DeviceFrame::fittedSize(DeviceFrame::screenSize(device.userInterfaceIdiom(), device.statusBarOrientation()), availableSize());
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
    root->setGeometry(contentRect());
    root->show();
}
