#pragma once

#include <QPointer>

#include "Interface/ZRViewController.h"
#include "UI/TableView.h"

// Help, the cloud sync status and the rate link, opened from the phone's side menu.
class SupportViewController : public ZRViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    enum Section { SectionExplanation = 0, SectionHelp = 1, SectionRate = 2 };
    enum HelpRow { RowWriteToSupport = 0, RowCloudStatus = 1 };

    explicit SupportViewController(QObject *parent = nullptr);
    ~SupportViewController() override;

    TableView *tableView();
    // Whether the rate section shows: the menu offers the link while the hint is due, this screen
    // otherwise, and neither without a review page to open.
    static bool showsRateSection();

    void actionDone();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // TableViewDataSource and TableViewDelegate
    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    QString titleForHeaderInSection(TableView *table, int section) override;
    QString titleForFooterInSection(TableView *table, int section) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void pushCloudStatus();

    QPointer<TableView> m_tableView;
};
