#pragma once

#include "WebcamsTableRows.h"

class WebcamsBookmarksDataSource;

// The bookmarks table's rows: every row can be deleted (the delete control or a swipe), and moved
// where the filter keeps the user's own order.
class WebcamsBookmarksTableRows : public WebcamsTableRows {
    Q_OBJECT

public:
    explicit WebcamsBookmarksTableRows(WebcamsBookmarksDataSource *dataSource, QObject *parent = nullptr);

    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return true; }
    bool canMoveRowAtIndexPath(TableView *, const IndexPath &) override;
    void commitEditingStyle(TableView *table, TableViewCell::EditingStyle style, const IndexPath &indexPath) override;
    void moveRowAtIndexPath(TableView *table, const IndexPath &from, const IndexPath &to) override;

    // Deletes one row's bookmark and takes the row out of the table.
    bool finishDeletion(TableView *table, const IndexPath &indexPath);

private:
    QPointer<WebcamsBookmarksDataSource> m_bookmarks;
};
