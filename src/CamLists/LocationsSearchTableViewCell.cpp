/*
 * Draws a place as two labels inside the cell's content view. The labels are made once in the
 * constructor, refilled by initCell for each row and placed by hand in layoutSubviews.
 */
#include "LocationsSearchTableViewCell.h"

#include <QLabel>

#include "DataModel/LocationsList.h"

namespace {

QLabel *makeLabel(QWidget *parent, int pixelSize, bool bold, const QColor &colour)
{
    auto *label = new QLabel(parent);
    // Plain text keeps a name that contains markup characters from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

LocationsSearchTableViewCell::LocationsSearchTableViewCell(QWidget *parent)
    : TableViewCell(StyleDefault, QString::fromLatin1(kReuseIdentifier), parent)
{
    m_locationName = makeLabel(contentView(), 17, true, Qt::black);
    m_locationCountry = makeLabel(contentView(), 13, false, QColor(128, 128, 128));
}

void LocationsSearchTableViewCell::initCell(int row)
{
    const LocationsList::SearchEntry entry = LocationsList::sharedLocationsList()->getSearchElement(row);
    // Without an entry both labels are emptied, because a reused cell would otherwise keep the
    // text of its former row.
    m_locationName->setText(entry ? entry->name() : QString());
    m_locationCountry->setText(entry ? entry->country() : QString());
}

void LocationsSearchTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    // Leaves 10 pixels free on each side: a content view 320 wide gives labels of 300.
    const int width = contentView()->width() - 20;
    m_locationName->setGeometry(10, 3, width, 22);
    m_locationCountry->setGeometry(10, 24, width, 17);
}
