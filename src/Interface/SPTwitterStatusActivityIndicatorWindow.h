#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "SPTwitterStatusActivityIndicatorView.h"
#include "UI/Device.h"

// The layer the status HUD lives in: it covers the application's first window above everything
// else while the box is up, and is made once and reused. Device orientation changes are off while
// it shows. A show that starts during a running hide ends that hide at once and wins: the layer stays.
class SPTwitterStatusActivityIndicatorWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int AnimationMilliseconds = 350;

    explicit SPTwitterStatusActivityIndicatorWindow(const QString &statusText, QWidget *parent = nullptr);
    ~SPTwitterStatusActivityIndicatorWindow() override;

    SPTwitterStatusActivityIndicatorView *activityIndicatorView() const { return m_activityIndicatorView; }
    bool isHiding() const { return m_isHiding; }

    void showWithActivityIndicatorHidden(bool hidden);
    void mayHideHUD(bool mayHide);
    void hide();
    // The layer lets clicks through to the screen beneath (its back item above all) instead of
    // catching them.
    void setPassesTouches(bool passes) { setAttribute(Qt::WA_TransparentForMouseEvents, passes); }
    bool passesTouches() const { return testAttribute(Qt::WA_TransparentForMouseEvents); }

    QString statusText() const { return m_activityIndicatorView->statusText(); }
    void setStatusText(const QString &text) { m_activityIndicatorView->setStatusText(text); }
    QString descriptionText() const { return m_activityIndicatorView->descriptionText(); }
    void setDescriptionText(const QString &text) { m_activityIndicatorView->setDescriptionText(text); }
    bool isVisible() const { return m_activityIndicatorView->isVisible(); }
    bool isAnimating() const { return m_activityIndicatorView->isAnimating(); }
    void setAnimating(bool animating) { m_activityIndicatorView->setAnimating(animating); }
    void startAnimating() { m_activityIndicatorView->startAnimating(); }
    void stopAnimating() { m_activityIndicatorView->stopAnimating(); }

    // The turn the layer keeps for the status-bar orientation, in radians; upside down keeps the
    // one before.
    qreal rotationAngle() const { return m_rotationAngle; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void attachToWindow();
    void fadeLayer(bool in);
    void hideAnimationEnded();
    void layoutForOrientation(InterfaceOrientation orientation);
    bool eventFilter(QObject *watched, QEvent *event) override;

    SPTwitterStatusActivityIndicatorView *m_activityIndicatorView = nullptr;
    QPointer<QVariantAnimation> m_fade;
    bool m_isHiding = false;
    int m_orientationNotificationsOff = 0;
    qreal m_rotationAngle = 0;
    QPointer<QWidget> m_host;
};
