#pragma once

#include <QPointer>

#include "UI/SettingsPagesViewController.h"
#include "UI/TabBarController.h"

class NavigationController;
class QAbstractButton;

// The tablet's root: the five grid screens in MainTabIndex order under the tab bar, with the
// settings button ("info.png") drawn at the right end of the bar; it opens one settings screen,
// made on first use and kept, in a form sheet.
class MainTabBarController final : public TabBarController, public SettingsPagesViewControllerDelegate {
    Q_OBJECT

public:
    explicit MainTabBarController(QObject *parent = nullptr);
    ~MainTabBarController() override;

    QAbstractButton *infoButton() const { return m_infoButton; }
    void addRightButtonWithImage();
    void infoButtonAction();
    NavigationController *appSettingsViewController() const { return m_appSettingsViewController; }
    // The settings screen ended: close it, then apply the settings.
    void dismissSettings();
    void settingsViewControllerDidEnd(SettingsPagesViewController *sender) override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeInfoButton();

    QPointer<QAbstractButton> m_infoButton;
    QPointer<NavigationController> m_appSettingsViewController;
};
