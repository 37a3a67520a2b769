/*
 * Feeds the suggestion table straight from the shared LocationsList: the row count and each row's
 * entry are read from the model when the table asks, and no copy is kept here. A row becomes
 * either a plain text cell or a place cell, and the place cell's button reports taps to the
 * delegate.
 */
#include "LocationsSearchSuggestDataSource.h"

#include <QLabel>
#include <QPushButton>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "LocationsSearchTableViewCell.h"

LocationsSearchSuggestDataSource::LocationsSearchSuggestDataSource(QObject *parent) : QObject(parent) {}

int LocationsSearchSuggestDataSource::numberOfRowsInSection(TableView *, int)
{
    return LocationsList::sharedLocationsList()->getCount(WebcamListTypePlaceResults);
}

LocationsList::SearchEntry LocationsSearchSuggestDataSource::locationsSearchForIndexPath(const IndexPath &indexPath) const
{
    return LocationsList::sharedLocationsList()->getSearchElement(indexPath.row());
}

TableViewCell *LocationsSearchSuggestDataSource::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    const LocationsList::SearchEntry entry = locationsSearchForIndexPath(indexPath);
    // An unset textSearch counts as 0, so such an entry is a place. A missing entry also falls
    // through to the place cell, whose labels initCell then leaves blank.
    if (entry && entry->textSearch().value_or(0) != 0) {
        const QString identifier = QString::fromLatin1(kTextReuseIdentifier);
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier(identifier);
        if (!cell)
            cell = new TableViewCell(TableViewCell::StyleDefault, identifier);
        cell->textLabel()->setText(entry->name());
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(TableViewCell::AccessoryNone);
        return cell;
    }
    auto *cell = qobject_cast<LocationsSearchTableViewCell *>(
        table->dequeueReusableCellWithIdentifier(QString::fromLatin1(LocationsSearchTableViewCell::kReuseIdentifier)));
    // The two kinds of row use different reuse identifiers, so a recycled text cell is not handed
    // out as a place cell. The cast gives null when there is nothing to reuse, and a new cell is
    // made.
    if (!cell) {
        cell = new LocationsSearchTableViewCell;
        m_locationSearchTableViewCell = cell;
    }
    cell->initCell(indexPath.row());
    cell->setAccessoryType(TableViewCell::AccessoryDetailDisclosureButton);
    // The cell takes the new button and drops the one it had.
    cell->setAccessoryView(makeDetailDisclosureButton());
    return cell;
}

QAbstractButton *LocationsSearchSuggestDataSource::makeDetailDisclosureButton()
{
    auto *button = new QPushButton;
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(kDetailButtonWidth, kDetailButtonHeight);
    button->setIcon(QIcon(QPixmap::fromImage(Bundle::imageNamed(QStringLiteral("disclosure.png")))));
    button->setIconSize(QSize(kDetailButtonWidth, kDetailButtonHeight));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    // The delegate is read at the time of the click, so one set after the button was made still
    // gets the tap. With this object as context, the connection ends when the data source is
    // destroyed.
    connect(button, &QPushButton::clicked, this, [this, button] {
        if (m_delegate)
            m_delegate->accessoryButtonTapped(button);
    });
    return button;
}
