/*
 * Lists the logging settings in three sections: the global level, the log files, and the classes
 * with their levels. viewWillAppear takes a snapshot of the files and class names, and the table's
 * rows are counted and filled from it, while the levels are read afresh for each cell. Tapping a
 * row pushes a level screen or a file screen. On the way back viewWillAppear runs again and
 * reloads the table, so a level changed there shows up here.
 */
#include "Settings/LoggingSetupViewController.h"

#include <QFileInfo>
#include <QLabel>

#include "DataModel/Logging.h"
#include "Services/FileLogSink.h"
#include "Services/Logger.h"
#include "Settings/FileContentViewController.h"
#include "Settings/LogLevelViewController.h"
#include "UI/NavigationController.h"

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");
const QString kLogLevelTitle = QStringLiteral("Log Level");
constexpr int kTextPixelSize = 13;

// Gives the stored level of a class, or -1 when no level is registered under that name.
// LogLevelViewController receives the same value as its index and then marks no row.
int classLevel(const QString &className)
{
    const LogLevel *level = LogLevel::find(className);
    return level ? level->value() : -1;
}

} // namespace

LoggingSetupViewController::LoggingSetupViewController(QObject *parent)
    : ViewController(parent)
{}

LoggingSetupViewController::~LoggingSetupViewController() = default;

TableView *LoggingSetupViewController::tableView()
{
    view();
    return m_tableView;
}

void LoggingSetupViewController::loadView()
{
    m_tableView = TableView::screenTable(TableView::StylePlain, QSize(320, 416), this, this);
    setView(m_tableView);
}

void LoggingSetupViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setTitle(QStringLiteral("Logging"));
}

void LoggingSetupViewController::viewWillAppear(bool animated)
{
    // Makes sure loadView has run, since m_tableView is used below without a check.
    view();
    const std::shared_ptr<FileLogSink> fileLogger = Logging::fileLogger();
    // Without a file logger the list is emptied, so the section has no rows instead of paths from
    // an earlier appearance.
    m_logFilesArray = fileLogger ? fileLogger->sortedLogFilePaths() : QStringList();
    // Asking for the global level registers the program's own classes first.
    Logging::globalLogLevel();
    // The names are rebuilt from scratch at each appearance; appending to the old list would show
    // the classes twice.
    m_registeredClasses.clear();
    for (const LogLevel *level : LogLevel::all())
        m_registeredClasses.append(level->className());
    m_tableView->reloadData();
    ViewController::viewWillAppear(animated);
}

bool LoggingSetupViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

int LoggingSetupViewController::numberOfSectionsInTableView(TableView *)
{
    return 3;
}

int LoggingSetupViewController::numberOfRowsInSection(TableView *, int section)
{
    switch (section) {
    case SectionGeneral:
        return 1;
    case SectionLogFiles:
        return int(m_logFilesArray.size());
    case SectionClasses:
        return int(m_registeredClasses.size());
    default:
        return 0;
    }
}

QString LoggingSetupViewController::titleForHeaderInSection(TableView *, int section)
{
    switch (section) {
    case SectionGeneral:
        return QStringLiteral("General");
    case SectionLogFiles:
        return QStringLiteral("Log Files");
    case SectionClasses:
        return QStringLiteral("Individual Log Levels");
    default:
        return {};
    }
}

TableViewCell *LoggingSetupViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = new TableViewCell(TableViewCell::StyleValue1, kCellIdentifier);
        // The longest class names fit a phone's row beside their level.
        QFont font = cell->textLabel()->font();
        font.setPixelSize(kTextPixelSize);
        cell->textLabel()->setFont(font);
    }
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    QString text;
    QString detail;
    const int row = indexPath.row();
    switch (indexPath.section()) {
    case SectionGeneral:
        text = kLogLevelTitle;
        // -1 means there is no single level to name, so the detail text stays empty.
        if (const int level = Logging::globalLogLevel(); level != -1)
            detail = Logging::logLevelTitle(level);
        break;
    case SectionLogFiles:
        // value() gives an empty string for a row outside the snapshot, where at() would be an
        // invalid access. The row shows the file's name, but the full path stays in the array for
        // opening it.
        text = QFileInfo(m_logFilesArray.value(row)).fileName();
        break;
    case SectionClasses:
        text = m_registeredClasses.value(row);
        detail = Logging::logLevelTitle(classLevel(text));
        break;
    default:
        break;
    }
    // Both texts are set even when empty, because a reused cell still holds those of its former
    // row.
    cell->textLabel()->setText(text);
    cell->detailTextLabel()->setText(detail);
    return cell;
}

void LoggingSetupViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    const int row = indexPath.row();
    switch (indexPath.section()) {
    case SectionGeneral:
        // The empty class name makes the pushed screen set the global level instead of one
        // class's.
        push(new LogLevelViewController(kLogLevelTitle, Logging::globalLogLevel(), QString(), this));
        break;
    case SectionLogFiles:
        if (row >= 0 && row < m_logFilesArray.size()) {
            const QString path = m_logFilesArray.at(row);
            push(new FileContentViewController(QFileInfo(path).fileName(), path, true, this));
        }
        break;
    case SectionClasses:
        // The name is copied out of the snapshot and serves as title, as key for the current level
        // and as the class to change.
        if (row >= 0 && row < m_registeredClasses.size()) {
            const QString name = m_registeredClasses.at(row);
            push(new LogLevelViewController(name, classLevel(name), name, this));
        }
        break;
    default:
        break;
    }
}

// Takes over a new screen: it deletes itself once closed, or right away when there is no
// navigation controller to show it. In both cases deleteLater waits for the event loop, so a
// screen is not destroyed inside its own signal.
void LoggingSetupViewController::push(ViewController *screen)
{
    connect(screen, &ViewController::closed, screen, &QObject::deleteLater);
    NavigationController *navigation = navigationController();
    if (!navigation) {
        screen->deleteLater();
        return;
    }
    navigation->pushViewController(screen, true);
}
