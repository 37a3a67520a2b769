/*
 * Derives the program's state from its windows and announces the changes. An event filter on the
 * registered windows notices showing, hiding and minimising and queues one check for the next turn
 * of the event loop; the check compares the result with the stored state and, on a change, emits
 * signals and posts the matching notifications. Quitting ends this for good: termination is
 * announced once and later checks do nothing.
 */
#include "Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "Foundation/NotificationCenter.h"
#include "Window.h"

Application::Application()
{
    // Needs an existing application object, so the first call to sharedApplication has to come
    // after that object is created.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Application::terminate);
}

Application &Application::sharedApplication()
{
    static Application *application = new Application;
    return *application;
}

void Application::setStatusBarHidden(bool hidden, bool)
{
    if (hidden == m_statusBarHidden)
        return;
    m_statusBarHidden = hidden;
    Q_EMIT statusBarChanged();
}

void Application::setStatusBarStyle(StatusBarStyle style, bool)
{
    if (style == m_statusBarStyle)
        return;
    m_statusBarStyle = style;
    Q_EMIT statusBarChanged();
}

void Application::addWindow(Window *window)
{
    m_windows.append(window);
    window->installEventFilter(this);
    scheduleStateCheck();
}

void Application::removeWindow(Window *window)
{
    m_windows.removeAll(window);
    window->removeEventFilter(this);
    scheduleStateCheck();
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        scheduleStateCheck();
        break;
    default:
        break;
    }
    // The filter just observes: the base returns false, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

// A window that is hidden and shown again in one turn (moved, reparented) changes nothing.
void Application::scheduleStateCheck()
{
    if (m_checkScheduled || m_terminated)
        return;
    m_checkScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a window change made by one of its listeners can queue
        // another.
        m_checkScheduled = false;
        checkState();
    });
}

void Application::checkState()
{
    // A check queued before termination can still arrive after it.
    if (m_terminated)
        return;
    bool foreground = false;
    // One visible, unminimised window is enough for the foreground. Destroyed windows read as null
    // and are skipped, and an empty list means background.
    for (const auto &window : std::as_const(m_windows)) {
        if (window && window->isVisible() && !window->isMinimized())
            foreground = true;
    }
    const State state = foreground ? State::Active : State::Background;
    if (state == m_state)
        return;
    // Stored before anything is sent, so listeners that ask for applicationState get the new
    // value.
    m_state = state;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    if (state == State::Background) {
        Q_EMIT didEnterBackground();
        center.postNotification(QString::fromLatin1(DidEnterBackgroundNotification));
        return;
    }
    // The first show is the launch: the program was never in the background.
    if (m_launched) {
        Q_EMIT willEnterForeground();
        center.postNotification(QString::fromLatin1(WillEnterForegroundNotification));
    }
    // Set after the test above. Showing, minimising and restoring a window therefore gives:
    // active, background, foreground, active.
    m_launched = true;
    Q_EMIT didBecomeActive();
    center.postNotification(QString::fromLatin1(DidBecomeActiveNotification));
}

void Application::terminate()
{
    if (m_terminated)
        return;
    // Set first, so that a second call, even from a listener, sends nothing, and windows closing
    // during the quit do not report a move to the background.
    m_terminated = true;
    Q_EMIT willTerminate();
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(WillTerminateNotification));
}
