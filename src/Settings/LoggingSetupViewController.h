#pragma once

#include <QPointer>
#include <QStringList>

#include "UI/TableView.h"
#include "UI/ViewController.h"

// The global log level, the log files and each class's level, for testers.
class LoggingSetupViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    enum Section { SectionGeneral = 0, SectionLogFiles = 1, SectionClasses = 2 };

    explicit LoggingSetupViewController(QObject *parent = nullptr);
    ~LoggingSetupViewController() override;

    // As read when the screen last appeared: the log files' paths and the classes with a level of
    // their own.
    const QStringList &logFilesArray() const { return m_logFilesArray; }
    const QStringList &registeredClasses() const { return m_registeredClasses; }
    TableView *tableView();

    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // TableViewDataSource and TableViewDelegate
    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    QString titleForHeaderInSection(TableView *table, int section) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void push(ViewController *screen);

    QStringList m_logFilesArray;
    QStringList m_registeredClasses;
    QPointer<TableView> m_tableView;
};
