#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class Window;

// The program as the screens see it: the status bar's visibility and style, which every window's
// strip shows, and the lifecycle notices. The program is in the background while every window is
// hidden or minimised (losing the focus is not enough); each change is posted on the default
// notification center under the names below and sent as a signal.
class Application final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)

public:
    // The platform's values.
    enum class StatusBarStyle { Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };
    enum class State { Active, Background };

    static constexpr const char *DidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
    static constexpr const char *WillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
    static constexpr const char *DidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
    static constexpr const char *WillTerminateNotification = "ApplicationWillTerminateNotification";

    static Application &sharedApplication();

    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);

    // Background until a window first shows.
    State applicationState() const { return m_state; }

    // Windows register themselves; their visibility decides the state.
    void addWindow(Window *window);
    void removeWindow(Window *window);

Q_SIGNALS:
    void statusBarChanged();
    void didEnterBackground();
    void willEnterForeground();
    void didBecomeActive();
    void willTerminate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Application();
    void scheduleStateCheck();
    void checkState();
    void terminate();

    bool m_statusBarHidden = false;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    State m_state = State::Background;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_checkScheduled = false;
    QList<QPointer<Window>> m_windows;
};
