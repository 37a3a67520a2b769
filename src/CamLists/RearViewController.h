#pragma once

#include <QPointer>

#include "Interface/ZRViewController.h"
#include "UI/SettingsPagesViewController.h"
#include "UI/TableView.h"

class NavigationController;
class SFToolbar;

// The phone's side menu: the root of the reveal navigation controller. The chosen list screen is
// pushed above it, so going back from a list (its menu button) reveals the menu again. It lists the
// five list screens in their tab order, each with its mark and title, and the rate-the-program
// section while the review hint is to be shown. Its toolbar opens the support and the settings screen.
class RearViewController final : public ZRViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate,
                                 public SettingsPagesViewControllerDelegate {
    Q_OBJECT

public:
    explicit RearViewController(QObject *parent = nullptr);
    ~RearViewController() override;

    TableView *rearTableView();
    SFToolbar *toolbar();

    // Pops to the menu, makes the list of this tab index current and pushes its screen unless it
    // is already on top; an index without a list screen leaves the menu on top.
    void selectMenuItem(int index, bool animated);
    // Closes the screen the menu's navigation controller presents (settings, support) and lets the
    // lists turn to the landscape pager again.
    void dismissModalAnimated(bool animated);
    // The settings screen ended: close it, then apply the settings.
    void dismissSettings();
    // Present the settings or the support screen in the delegate's navigation controller for it,
    // made on first use and kept.
    void showSettings();
    void showSupport();
    void settingsViewControllerDidEnd(SettingsPagesViewController *sender) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int numberOfSectionsInTableView(TableView *) override;
    int numberOfRowsInSection(TableView *, int section) override;
    QString titleForHeaderInSection(TableView *, int section) override;
    QString titleForFooterInSection(TableView *, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    struct MenuRow;
    QList<MenuRow> rowsOfSection(int section) const;
    bool showsReviewHint() const;

    void presentInNavigation(NavigationController *navigation);

    QPointer<TableView> m_rearTableView;
    QPointer<SFToolbar> m_toolbar;
};
