#pragma once

#include <QPointer>

#include "Interface/BaseViewController.h"

#include "UI/ImageView.h"

// The launch screen: the device's launch image, the window's root until the second start-up step
// puts the tab bar or the side menu in its place.
class LaunchViewController final : public BaseViewController {
    Q_OBJECT

public:
    explicit LaunchViewController(QObject *parent = nullptr);

    // The image of the device's idiom, as the launcher's window paints it (LaunchScreenWindow).
    static QString launchImageName();

    ImageView *loadingImageView() const { return m_loadingImageView; }
    // Whether the launch image has been painted once.
    bool isPainted() const { return m_painted; }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

Q_SIGNALS:
    // The first time the launch image reached the screen.
    void launchScreenPainted();

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<ImageView> m_loadingImageView;
    bool m_painted = false;
};
