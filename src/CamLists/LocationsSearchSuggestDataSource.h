#pragma once

#include <QObject>
#include <QPointer>

#include "DataModel/LocationsList.h"
#include "LocationsSearchTableViewCell.h"
#include "UI/TableView.h"

class QAbstractButton;


// Who answers the detail button of a place row.
class LocationsSearchSuggestDelegate {
public:
    virtual ~LocationsSearchSuggestDelegate() = default;
    virtual void accessoryButtonTapped(QAbstractButton *button) = 0;
};

// The rows of the search screens' suggestion list: the model's place results in order, which are
// either the places found for a text or a copy of one kind of search-history entries. A place is a
// two-line row with a detail button (a map of the place); a text entry a plain one-line row.
class LocationsSearchSuggestDataSource : public QObject, public TableViewDataSource {
    Q_OBJECT

public:
    static constexpr const char *kTextReuseIdentifier = "TextMainSearchCell";
    static constexpr int kDetailButtonWidth = 30;
    static constexpr int kDetailButtonHeight = 29;

    explicit LocationsSearchSuggestDataSource(QObject *parent = nullptr);

    LocationsSearchSuggestDelegate *delegate() const { return m_delegate; }
    // Not owned.
    void setDelegate(LocationsSearchSuggestDelegate *delegate) { m_delegate = delegate; }
    // The place cell made last.
    LocationsSearchTableViewCell *locationSearchTableViewCell() const { return m_locationSearchTableViewCell; }

    int numberOfSectionsInTableView(TableView *) override { return 1; }
    int numberOfRowsInSection(TableView *, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }

    // A new detail button aimed at the delegate; the caller takes it.
    QAbstractButton *makeDetailDisclosureButton();
    // The model's entry of the row; none beyond the rows.
    LocationsList::SearchEntry locationsSearchForIndexPath(const IndexPath &indexPath) const;
    // The list is a plain table.
    static TableView::Style tableViewStyle() { return TableView::StylePlain; }

private:
    LocationsSearchSuggestDelegate *m_delegate = nullptr;
    QPointer<LocationsSearchTableViewCell> m_locationSearchTableViewCell;
};
