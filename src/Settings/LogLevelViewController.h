#pragma once

#include <QPointer>

#include "UI/TableView.h"
#include "UI/ViewController.h"

// The five log levels; choosing one sets it for one class, or for all.
class LogLevelViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    // `index` is the level as stored (event flag included), or -1 when the classes disagree; an
    // empty class name sets the global level.
    LogLevelViewController(const QString &title, int index, const QString &className, QObject *parent = nullptr);
    ~LogLevelViewController() override;

    static constexpr int kLevelCount = 5;
    static QString rowTitle(int row);
    // The level a row chooses, and that level as stored.
    static int rowLevel(int row);
    static int storedLevel(int row);

    int index() const { return m_index; }
    QString className() const { return m_className; }
    TableView *tableView();

    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // TableViewDataSource and TableViewDelegate
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;

private:
    QString m_title;
    int m_index;
    QString m_className;
    QPointer<TableView> m_tableView;
};
