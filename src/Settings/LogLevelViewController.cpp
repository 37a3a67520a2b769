/*
 * Shows the log levels in a plain table and hands the chosen one straight to Logging. The static
 * row functions turn a row into its title, its level and that level with the event flag. The last
 * form is what m_index holds, so comparing the two decides which row carries the check mark. A tap
 * sets the level, updates m_index and reloads the table, which moves the mark.
 */
#include "Settings/LogLevelViewController.h"

#include <QLabel>

#include "DataModel/Logging.h"
#include "Services/Logger.h"

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");

struct LevelRow {
    const char *title;
    int level;
};

// The bits of each level include those of the rows before it: 1, 3, 7 and 15 add one bit at a
// time.
constexpr LevelRow kRows[LogLevelViewController::kLevelCount]{
    {"Off", 0}, {"Error", 1}, {"Warning", 3}, {"Info", 7}, {"Verb", 15}};

} // namespace

LogLevelViewController::LogLevelViewController(const QString &title, int index, const QString &className, QObject *parent)
    : ViewController(parent)
    , m_title(title)
    , m_index(index)
    , m_className(className)
{}

LogLevelViewController::~LogLevelViewController() = default;

QString LogLevelViewController::rowTitle(int row)
{
    return row >= 0 && row < kLevelCount ? QString::fromLatin1(kRows[row].title) : QString();
}

int LogLevelViewController::rowLevel(int row)
{
    // A row out of range gives 0, the same as "Off", so didSelectRowAtIndexPath checks the row
    // itself before it sets anything.
    return row >= 0 && row < kLevelCount ? kRows[row].level : 0;
}

int LogLevelViewController::storedLevel(int row)
{
    return rowLevel(row) | LogFlag::Event;
}

TableView *LogLevelViewController::tableView()
{
    // m_tableView is set in loadView, so the view has to be asked for first.
    view();
    return m_tableView;
}

void LogLevelViewController::loadView()
{
    m_tableView = TableView::screenTable(TableView::StylePlain, QSize(320, 416), this, this);
    setView(m_tableView);
}

void LogLevelViewController::viewWillAppear(bool animated)
{
    view();
    setTitle(m_title);
    m_tableView->reloadData();
    ViewController::viewWillAppear(animated);
}

bool LogLevelViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

int LogLevelViewController::numberOfRowsInSection(TableView *, int)
{
    return kLevelCount;
}

TableViewCell *LogLevelViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleDefault, kCellIdentifier);
    cell->textLabel()->setText(rowTitle(indexPath.row()));
    // An index of -1 equals no stored level, so no row is marked.
    cell->setAccessoryType(storedLevel(indexPath.row()) == m_index ? TableViewCell::AccessoryCheckmark
                                                                   : TableViewCell::AccessoryNone);
    return cell;
}

void LogLevelViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    const int row = indexPath.row();
    if (row < 0 || row >= kLevelCount)
        return;
    if (m_className.isEmpty())
        Logging::setGlobalLogLevel(rowLevel(row));
    else
        Logging::setLogLevel(rowLevel(row), m_className);
    // Logging got the level without the event flag; m_index needs the flag, or no row would match
    // after the reload.
    m_index = storedLevel(row);
    table->deselectRowAtIndexPath(indexPath, true);
    table->reloadData();
}
