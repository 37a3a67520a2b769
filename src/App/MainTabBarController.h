#pragma once

#include <QPointer>

#include "UI/TabBarController.h"

class QAbstractButton;

// The tablet's root: the five grid screens in MainTabIndex order under the tab bar, with the
// settings button ("info.png") drawn at the right end of the bar. Until the settings screen exists
// the button stays hidden.
class MainTabBarController final : public TabBarController {
    Q_OBJECT

public:
    explicit MainTabBarController(QObject *parent = nullptr);
    ~MainTabBarController() override;

    QAbstractButton *infoButton() const { return m_infoButton; }
    void addRightButtonWithImage();
    void infoButtonAction();

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeInfoButton();

    QPointer<QAbstractButton> m_infoButton;
};
