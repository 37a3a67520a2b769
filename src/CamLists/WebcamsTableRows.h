#pragma once

#include <QObject>
#include <QPointer>

#include "DataModel/WebcamsDataSource.h"
#include "UI/TableView.h"


// The rows of a phone webcam table, as a list data source counts and fills them: section 0 holds a
// WebcamCell per record, and a directory list that can load more ends with a section holding the
// LoadMoreTableViewCell. The data source keeps the logic; this makes and reuses the cells.
class WebcamsTableRows : public QObject, public TableViewDataSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebcamsTableRows)

public:
    explicit WebcamsTableRows(WebcamsDataSource *dataSource, QObject *parent = nullptr);
    ~WebcamsTableRows() override;

    WebcamsDataSource *dataSource() const { return m_dataSource; }

    int numberOfSectionsInTableView(TableView *) override;
    int numberOfRowsInSection(TableView *, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    // The rows stay where they are; the bookmarks list brings its own editing.
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }

private:
    QPointer<WebcamsDataSource> m_dataSource;
};
