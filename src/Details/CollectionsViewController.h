#pragma once

#include <QPointer>
#include <QStringList>

#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRViewController.h"
#include "UI/DelegatePointer.h"
#include "UI/TableView.h"

#include "CollectionsViewControllerDelegate.h"

// The picker of the bookmark filter: all bookmarks, one kind, the bookmarks of one country (the
// "Auto" segment) or one custom collection (the "Custom" segment, which also leads to the collection
// manager). Each row shows how many bookmarks it holds. A choice goes into the model and the settings
// and the delegate redraws its list; a phone picker then closes.
class CollectionsViewController : public ZRViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    enum Segment { SegmentAuto = 0, SegmentCustom = 1 };
    static constexpr const char *kReuseIdentifier = "Cell";
    static constexpr int kHeaderHeight = 50;

    explicit CollectionsViewController(QObject *parent = nullptr);
    ~CollectionsViewController() override;

    CollectionsViewControllerDelegate *delegate() const { return m_delegate.get(); }
    // Not owned; forgotten when it is a QObject that is destroyed.
    void setDelegate(CollectionsViewControllerDelegate *delegate) { m_delegate = delegate; }
    SFSegmentedControl *sectionSegment() const { return m_sectionSegment; }
    void setSectionSegment(SFSegmentedControl *segment) { m_sectionSegment = segment; }
    int currentSegment() const { return m_currentSegment; }
    QStringList bookmarkCountries() const { return m_bookmarkCountries; }
    TableView *tableView() const { return m_tableView; }
    ZRBarButtonItem *doneItem() const { return m_doneItem; }

    void actionDone();
    void toggleSegment();

    void viewWillAppear(bool animated) override;

    // TableViewDataSource and TableViewDelegate
    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    QString titleForHeaderInSection(TableView *table, int section) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    qreal heightForFooterInSection(TableView *, int) override { return 10; }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    // What a row stands for: a filter (type with its country or custom collection), or the manager.
    struct Choice {
        int type = -1;
        QString country;
        int customID = -1;
        bool manage = false;
    };
    Choice choiceAt(const IndexPath &indexPath) const;
    bool isChecked(const Choice &choice) const;
    int countOf(const Choice &choice) const;
    void openManager();

    DelegatePointer<CollectionsViewControllerDelegate> m_delegate;
    QPointer<SFSegmentedControl> m_sectionSegment;
    QPointer<TableView> m_tableView;
    QPointer<ZRBarButtonItem> m_doneItem;
    int m_currentSegment = SegmentAuto;
    // The manager was shown since the last choice: collections may have changed under the list.
    bool m_managerOpened = false;
    QStringList m_bookmarkCountries;
};
