#pragma once

#include <QWidget>

#include "Application.h"

class ActivityIndicatorView;

// The 20-point strip at the top of a window: the time in the style the application asks for and,
// while the network activity counter is above 0, the activity indicator. A click on it is the
// platform's scroll-to-top gesture (tapped). While shown it draws again as each minute begins.
class StatusBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int Height = 20;

    explicit StatusBar(QWidget *parent = nullptr);

    Application::StatusBarStyle barStyle() const { return m_style; }
    void setBarStyle(Application::StatusBarStyle style);
    ActivityIndicatorView *activityIndicator() const { return m_activityIndicator; }
    bool isNetworkActivityIndicatorVisible() const;
    // The time as it was last drawn.
    QString paintedTime() const { return m_paintedTime; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void networkActivityChanged(bool visible);
    void followMinute();

    Application::StatusBarStyle m_style = Application::StatusBarStyle::Default;
    ActivityIndicatorView *m_activityIndicator = nullptr;
    QString m_paintedTime;
};
