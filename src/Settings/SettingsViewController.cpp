/*
 * Runs the settings screen: pages built from a schema, to which this class adds a shared folder
 * row and, after the schema's sections, the support, rate and debug sections.
 * numberOfSectionsInTableView works out where the added sections lie, and the other table methods
 * look that up through extraSection before they fall back to the base class. The first page also
 * watches the whole application for F5 and closes the settings when a foreign screen is pushed.
 * The reset of the bookmarks is only a stored setting here: it is confirmed on closing by Done and
 * withdrawn when the screen goes away otherwise.
 */
#include "Settings/SettingsViewController.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcutEvent>
#include <QTemporaryDir>

#include "App/LocationsAppDelegate.h"
#include "Cloud/CloudContainer.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/Configuration.h"
#include "DataModel/Database.h"
#include "DataModel/LegacyDatabaseCopy.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "Foundation/UserDefaults.h"
#include "Interface/CustomTitle.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRNavigationBarTitleLabel.h"
#include "Services/CrashReporter.h"
#include "Services/MailComposer.h"
#include "Settings/FileContentViewController.h"
#include "Settings/ICloudStatusViewController.h"
#include "Settings/LogLevelViewController.h"
#include "Settings/LoggingSetupViewController.h"
#include "Settings/ReviewsAlert.h"
#include "Settings/SharedFolderChooser.h"
#include "Settings/SupportViewController.h"
#include "Settings/TestSuiteViewController.h"
#include "UI/AlertView.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Switch.h"
#include "UI/TableViewCell.h"

namespace {

// The schema's texts by key; written out so that every key the screen shows has its wording.
const std::pair<const char *, TextKey> kSchemaTexts[] = {
    {"SettingsTitle", "SettingsTitle"_tk},
    {"SettingsGroupCloud", "SettingsGroupCloud"_tk},
    {"SettingsGroupCloudFooter", "SettingsGroupCloudFooter"_tk},
    {"SettingsActivateCloud", "SettingsActivateCloud"_tk},
    {"SettingsGroupReset", "SettingsGroupReset"_tk},
    {"SettingsGroupResetFooter", "SettingsGroupResetFooter"_tk},
    {"SettingsResetBookmarks", "SettingsResetBookmarks"_tk},
    {"SettingsResetSearchHistory", "SettingsResetSearchHistory"_tk},
    {"SettingsResetSocialNetwork", "SettingsResetSocialNetwork"_tk},
    {"SettingsGroupAbout", "SettingsGroupAbout"_tk},
    {"SettingsVersion", "SettingsVersion"_tk},
    {"SettingsCredits", "SettingsCredits"_tk},
    {"SettingsGroupTranslations", "SettingsGroupTranslations"_tk},
    {"SettingsGroupTesters", "SettingsGroupTesters"_tk},
};

// Indexed by the row in the debug section, so the order must agree with the DebugRow cases in
// didSelectRowAtIndexPath.
const char *const kDebugTitles[SettingsViewController::kDebugRows] = {"Test Suite", "Logging", "Re-Migrate Database",
                                                                       "Send Database"};

const QString kReImportTitle = QStringLiteral("Re-Import");

// The keypad flag is masked out, so it does not matter; with Shift, Ctrl or another modifier held
// the key does not count as F5.
bool isF5(const QKeyEvent *event)
{
    return event->key() == Qt::Key_F5 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A new database in `dir` with the bookmarks of the one at `path` and none of its logins; empty when
// there is no such file. `cleaned` is false when a file there could not be copied so.
QByteArray withoutLogins(const QString &path, const QTemporaryDir &dir, bool *cleaned)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone. Such a link goes on to
    // the copy, where a failure is reported, instead of passing for a file that was never there.
    if (!info.exists() && !info.isSymLink())
        return {};
    const QString copy = dir.filePath(info.fileName());
    QFile file(copy);
    // The temporary folder is checked before anything is written to it, and the copy is opened
    // only after it was written. A failure at any of the three steps clears `cleaned`, which tells
    // the caller that a file exists but cannot be sent.
    if (!dir.isValid() || !LegacyDatabaseCopy::writeWithoutLogins(path, copy) || !file.open(QIODevice::ReadOnly)) {
        *cleaned = false;
        return {};
    }
    return file.readAll();
}

// A file that is missing, unreadable or empty gives the same empty result; the caller cannot tell
// these apart.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

SettingsViewController::SettingsViewController(QObject *parent)
    : SettingsViewController(SettingsPagesViewController::kRootPage, parent)
{}

SettingsViewController::SettingsViewController(const QString &page, QObject *parent)
    : SettingsPagesViewController(kSchemaFolder, page, parent)
{
    // The base class leaves a schema key as the title; it has to be translated before it is passed
    // on to the navigation bar below.
    setTitle(localizedSchemaText(title()));
    navigationItem()->setTitleView(new ZRNavigationBarTitleLabel(QRect(0, 0, 400, 44)));
    CustomTitle::setNavigationBarTitle(*this, title());
}

SettingsViewController::~SettingsViewController()
{
    // The filter is installed in viewDidLoad. If the view was never loaded there is none, and Qt
    // ignores the call.
    QCoreApplication::instance()->removeEventFilter(this);
}

// Looks the key up in kSchemaTexts. A text that is not listed there comes back unchanged, so a new
// schema key needs an entry or the screen shows the key itself.
QString SettingsViewController::localizedSchemaText(const QString &key) const
{
    for (const auto &[id, text] : kSchemaTexts) {
        if (key == QLatin1String(id))
            return Bundle::localizedString(text);
    }
    return key;
}

SettingsPagesViewController *SettingsViewController::makeChildPage(const QString &page)
{
    // A child page is of this class too, so it translates its texts in the same way. isChildPage()
    // then keeps it from handling F5 and from judging pushed screens.
    return new SettingsViewController(page, nullptr);
}

// Closes at once unless the reset switch is on and there is something to lose. One kind is enough
// for the question: with 3 bookmarks and 0 collections it is still asked, and the message gives
// both counts.
void SettingsViewController::askBeforeClosing()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    const qint64 bookmarks = model->bookmarkLocations().size();
    const qint64 collections = model->bookmarksCustomCollections().size();
    if (!UserDefaults::standardUserDefaults().boolForKey(ApplicationDelegate::kAutoSettingsResetDBFileKey)
        || (bookmarks == 0 && collections == 0)) {
        dismiss();
        return;
    }
    const QString message = Bundle::localizedString("ResetBookmarksQuestion"_tkn, bookmarks) + QLatin1Char(' ')
                            + Bundle::localizedString("ResetCollectionsQuestion"_tkn, collections);
    auto *alert = new AlertView(Bundle::localizedString("ResetBookmarksTitle"_tk), message,
                                Bundle::localizedString("ButtonMapsNearbyCancel"_tk), {Bundle::localizedString("Delete"_tk)},
                                this);
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, this, [this, alert](int index) {
        alert->deleteLater();
        // Cancel keeps the screen, and the switch as it is, for another choice.
        if (index == alert->firstOtherButtonIndex())
            dismiss();
    });
    alert->show();
}

void SettingsViewController::viewDidLoad()
{
    SettingsPagesViewController::viewDidLoad();
    // F5 reaches the settings screen before any shortcut of the screens beneath it.
    QCoreApplication::instance()->installEventFilter(this);
}

void SettingsViewController::viewWillAppear(bool animated)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("Settings"));
    // Set anew at each appearance, so in a store build the debug section that F5 brought up is
    // gone again when the page next appears. Other builds show it from the start.
    m_showTest = !CrashReporter::shared().isStoreBuild();
    SettingsPagesViewController::viewWillAppear(animated);
}

void SettingsViewController::viewWillDisappear(bool animated)
{
    SettingsPagesViewController::viewWillDisappear(animated);
    // The stack changed before this call: a screen pushed above this page is the one about to show.
    NavigationController *navigation = navigationController();
    if (!navigation)
        return;
    // A stack that is no longer presented is being closed, while a page pushed on top leaves it
    // presented. The reset setting is withdrawn only in the first case, since the person may still
    // come back in the second.
    if (!navigation->presentingViewController())
        dropUnconfirmedReset(navigation);
    const QList<ViewController *> stack = navigation->viewControllers();
    // Goes on only when a screen was pushed above this page. In a stack of root, this page and a
    // new screen, the top is at 2 and this page at 1. After a pop this page is no longer in the
    // list and its index is -1, which any top would exceed, hence the separate contains() test.
    if (stack.indexOf(navigation->topViewController()) <= stack.indexOf(this) || !stack.contains(this))
        return;
    // The first page judges the new screen for the whole stack, because navigationWillShow returns
    // at once on a child page.
    if (auto *first = qobject_cast<SettingsViewController *>(stack.constFirst()))
        first->navigationWillShow(navigation->topViewController());
}

// Switches the stored reset off unless the first page is closing by Done, the path on which
// askBeforeClosing puts the question. Without this, a switch that was set and then abandoned would
// stay stored although nobody confirmed it.
void SettingsViewController::dropUnconfirmedReset(NavigationController *navigation)
{
    // value(0) gives null for an empty stack, where constFirst() would not be allowed.
    const auto *first = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
    if (!first || first->isClosingByDone())
        return;
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(ApplicationDelegate::kAutoSettingsResetDBFileKey))
        defaults.setBool(false, ApplicationDelegate::kAutoSettingsResetDBFileKey);
}

bool SettingsViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation != InterfaceOrientation::PortraitUpsideDown;
}

// Sees the events of the whole application, so anything but the three key and shortcut types goes
// straight to the base class. F5 is handled by the root page alone; otherwise several pages in one
// stack would each react to the same key press. Returning true stops the event, false lets it
// travel on.
bool SettingsViewController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::Shortcut)
        return SettingsPagesViewController::eventFilter(watched, event);
    // While the screen's stack is shown, F5 is the screen's, also when it shows a page above it.
    NavigationController *navigation = navigationController();
    const bool shown = isAppeared() || (navigation && navigation->isAppeared());
    if (!shown || isChildPage())
        return SettingsPagesViewController::eventFilter(watched, event);
    if (type == QEvent::Shortcut) {
        if (static_cast<QShortcutEvent *>(event)->key() != QKeySequence(Qt::Key_F5))
            return false;
        // While another page of the stack covers this one, F5 is still swallowed but has no
        // effect.
        if (isAppeared())
            motionEnded();
        return true;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isF5(key))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver F5 as an ordinary key press instead of looking
        // for a shortcut, and that key press then arrives in this filter.
        event->accept();
        return true;
    }
    // A held key repeats its press; only the first one counts.
    if (!key->isAutoRepeat() && isAppeared())
        motionEnded();
    return true;
}

// Brings up the debug section in a store build, where viewWillAppear left it hidden. A second call
// changes nothing. The reload is needed because the section numbers are worked out when the table
// asks for its section count.
void SettingsViewController::motionEnded()
{
    if (!CrashReporter::shared().isStoreBuild() || m_showTest)
        return;
    m_showTest = true;
    if (TableView *table = tableView())
        table->reloadData();
}

void SettingsViewController::navigationWillShow(ViewController *controller)
{
    NavigationController *navigation = navigationController();
    if (!controller || controller == this || isChildPage() || !navigation || !navigation->isAppeared())
        return;
    // The screens that belong to the settings. A new kind of screen pushed from here must be added
    // to this list, or opening it dismisses the whole settings stack.
    const bool ours = qobject_cast<SettingsPagesViewController *>(controller) || qobject_cast<SupportViewController *>(controller)
                      || qobject_cast<TestSuiteViewController *>(controller)
                      || qobject_cast<LoggingSetupViewController *>(controller)
                      || qobject_cast<FileContentViewController *>(controller)
                      || qobject_cast<LogLevelViewController *>(controller)
                      || qobject_cast<ICloudStatusViewController *>(controller);
    if (!ours)
        dismiss();
}

// The stored numbers count from 1, with 0 for a section that is absent, while the table counts
// from 0. A stored 4 therefore means table section 3, and an absent section matches no section
// from 0 upwards.
SettingsViewController::Extra SettingsViewController::extraSection(int section) const
{
    if (section + 1 == m_sectionSupport)
        return Extra::Support;
    if (section + 1 == m_sectionRate)
        return Extra::Rate;
    if (section + 1 == m_sectionTest)
        return Extra::Test;
    return Extra::None;
}

// Besides counting, this sets the numbers that extraSection reads, so it has to run before the
// other table methods can tell the added sections apart. With 3 schema sections on a pad, a review
// page and the debug section shown, support becomes 4, rate 5 and test 6, and the result is 6.
int SettingsViewController::numberOfSectionsInTableView(TableView *table)
{
    int count = SettingsPagesViewController::numberOfSectionsInTableView(table);
    // Cleared first, because a section shown at the last count may be absent now, and its old
    // number would then point at another section.
    m_sectionSupport = 0;
    m_sectionRate = 0;
    m_sectionTest = 0;
    if (!showCreditsFooter())
        return count;
    if (Device::currentDevice().isPad()) {
        // The count is raised before it is stored, which gives the number counted from 1 that
        // extraSection expects.
        m_sectionSupport = ++count;
        if (!ReviewsAlert::reviewPageURL().isEmpty())
            m_sectionRate = ++count;
    }
    if (m_showTest)
        m_sectionTest = ++count;
    return count;
}

int SettingsViewController::numberOfRowsInSection(TableView *table, int section)
{
    switch (extraSection(section)) {
    case Extra::Support:
        return kSupportRows;
    case Extra::Rate:
        return kRateRows;
    case Extra::Test:
        return kDebugRows;
    case Extra::None:
        break;
    }
    // The folder row adds one to the schema's rows in the section that holds the cloud switch.
    return SettingsPagesViewController::numberOfRowsInSection(table, section) + (folderRow(section) >= 0 ? 1 : 0);
}

// The folder row comes right after the schema's rows, so its index is their count: with 1 schema
// row it is row 1 of 2. Other sections give -1. The base class is named on purpose, as this
// class's own numberOfRowsInSection calls folderRow and the two would call each other without end.
int SettingsViewController::folderRow(int section)
{
    if (!holdsCloudSwitch(section))
        return -1;
    return SettingsPagesViewController::numberOfRowsInSection(tableView(), section);
}

// Shows the folder in use; failing that, the chosen folder with a note that it is missing; failing
// both, that there is none. It has an identifier of its own because its cells have a second line,
// unlike those of the added sections.
TableViewCell *SettingsViewController::folderCell(TableView *table)
{
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kFolderCellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleSubtitle, kFolderCellIdentifier);
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    cell->textLabel()->setText(Bundle::localizedString("SharedFolderTitle"_tk));
    const QString inUse = CloudContainer::ubiquityContainer();
    const QString named = SharedFolderChooser::namedFolder();
    QString shown = Bundle::localizedString("SharedFolderNone"_tk);
    if (!inUse.isEmpty())
        shown = QDir::toNativeSeparators(inUse);
    else if (!named.isEmpty())
        shown = Bundle::localizedString("SharedFolderMissingShort"_tk).arg(QDir::toNativeSeparators(named));
    // A long path keeps its start and its end, the folder's own name.
    QLabel *detail = cell->detailTextLabel();
    // The tool tip and the accessible description carry the whole text, also where the label has
    // no room for it.
    detail->setToolTip(shown);
    detail->setText(shown);
    cell->setAccessibleDescription(shown);
    return cell;
}

QString SettingsViewController::titleForHeaderInSection(TableView *table, int section)
{
    switch (extraSection(section)) {
    case Extra::Support:
        return {};
    case Extra::Rate:
        return Bundle::localizedString("RateNowTitle"_tk);
    case Extra::Test:
        return QStringLiteral("Debug");
    case Extra::None:
        break;
    }
    return SettingsPagesViewController::titleForHeaderInSection(table, section);
}

QString SettingsViewController::titleForFooterInSection(TableView *table, int section)
{
    switch (extraSection(section)) {
    case Extra::Support:
        return Bundle::localizedString("SupportViewSectionHeader"_tk);
    case Extra::Rate:
        return Bundle::localizedString("RateNowMessage"_tk);
    case Extra::Test:
        return {};
    case Extra::None:
        break;
    }
    if (holdsCloudSwitch(section) && !canSyncAnywhere())
        return Bundle::localizedString("SettingsGroupCloudNoFolder"_tk);
    return SettingsPagesViewController::titleForFooterInSection(table, section);
}

bool SettingsViewController::holdsCloudSwitch(int section) const
{
    // Table sections beyond the schema are the added ones; at() below must not be reached with
    // their numbers.
    if (section < 0 || section >= schemaSectionCount())
        return false;
    const QList<Item> &rows = schemaSections().at(section).rows;
    return std::any_of(rows.cbegin(), rows.cend(), [](const Item &item) {
        return item.kind == ItemKind::Switch && item.key == LocationsAppDelegate::kActivateiCloudKey;
    });
}

bool SettingsViewController::canSyncAnywhere()
{
    return !CloudContainer::ubiquityContainer().isEmpty();
}

TableViewCell *SettingsViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    const Extra extra = extraSection(indexPath.section());
    // Has to be tested before the base class is asked, since the schema has no item for this row.
    if (extra == Extra::None && indexPath.row() == folderRow(indexPath.section()))
        return folderCell(table);
    if (extra == Extra::None) {
        TableViewCell *cell = SettingsPagesViewController::cellForRowAtIndexPath(table, indexPath);
        // With no shared folder the switch cannot do anything: it shows off and takes no clicks; the
        // stored setting stays as the user left it, for when a folder is set.
        auto *toggle = cell ? qobject_cast<Switch *>(cell->accessoryView()) : nullptr;
        if (toggle && toggle->objectName() == LocationsAppDelegate::kActivateiCloudKey &&
            !canSyncAnywhere()) {
            toggle->setOn(false);
            toggle->setEnabled(false);
            QPalette palette = cell->textLabel()->palette();
            palette.setColor(QPalette::WindowText, Qt::gray);
            cell->textLabel()->setPalette(palette);
        }
        return cell;
    }
    // Keeps the row within the section before it is used as an index into kDebugTitles.
    if (indexPath.row() < 0 || indexPath.row() >= numberOfRowsInSection(table, indexPath.section()))
        return nullptr;
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(kDebugCellIdentifier);
    // The three added sections share this kind of cell, so the text is set on each use, whichever
    // section the cell served before.
    if (!cell)
        cell = new TableViewCell(TableViewCell::StyleDefault, kDebugCellIdentifier);
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    QString text;
    switch (extra) {
    case Extra::Support:
        text = indexPath.row() == 0 ? Bundle::localizedString("SupportViewHelpElement"_tk)
                                    : Bundle::localizedString("ICloudStatusViewTitle"_tk);
        break;
    case Extra::Rate:
        text = Bundle::localizedString("RateNowOk"_tk);
        break;
    case Extra::Test:
        text = QString::fromLatin1(kDebugTitles[indexPath.row()]);
        break;
    case Extra::None:
        break;
    }
    cell->textLabel()->setText(text);
    return cell;
}

void SettingsViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    const Extra extra = extraSection(indexPath.section());
    if (extra == Extra::None && indexPath.row() == folderRow(indexPath.section())) {
        table->deselectRowAtIndexPath(indexPath, true);
        // The choice may finish after this screen is gone; the guarded pointer is then null and
        // the reload is skipped. Otherwise the reload updates the folder row, the switch and the
        // footer together, as all three depend on the folder.
        QPointer<SettingsViewController> self(this);
        SharedFolderChooser::choose(this, [self] {
            if (self && self->tableView())
                self->tableView()->reloadData();
        });
        return;
    }
    if (extra == Extra::None) {
        SettingsPagesViewController::didSelectRowAtIndexPath(table, indexPath);
        return;
    }
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row() < 0 || indexPath.row() >= numberOfRowsInSection(table, indexPath.section()))
        return;
    switch (extra) {
    case Extra::Support:
        if (indexPath.row() == 0) {
            if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
                delegate->contactSupport(this, true, false);
        } else {
            pushScreen(new ICloudStatusViewController());
        }
        break;
    case Extra::Rate:
        // Stores that the person has rated before it opens the page, so the hint ends even if they
        // do not write a review.
        ReviewsAlert::sharedInstance().didSelectReviewHint();
        break;
    case Extra::Test:
        switch (indexPath.row()) {
        case DebugRowTestSuite:
            pushScreen(new TestSuiteViewController());
            break;
        case DebugRowLogging:
            pushScreen(new LoggingSetupViewController());
            break;
        case DebugRowReMigrate:
            reMigrateDatabase();
            break;
        case DebugRowSendDatabase:
            sendDatabase();
            break;
        default:
            break;
        }
        break;
    case Extra::None:
        break;
    }
}

// The screen belongs to this page and is deleted when it closes. If there is no navigation
// controller it is not shown and stays a child until this page is destroyed.
void SettingsViewController::pushScreen(ViewController *screen)
{
    screen->setParent(this);
    connect(screen, &ViewController::closed, screen, &QObject::deleteLater);
    if (NavigationController *navigation = navigationController())
        navigation->pushViewController(screen, true);
}

AlertView *SettingsViewController::showAlert(const QString &title, const QString &message, const QString &cancel,
                                             const QStringList &others)
{
    auto *alert = new AlertView(title, message, cancel, others, this);
    connect(alert, &AlertView::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    m_alert = alert;
    alert->show();
    return alert;
}

// Makes sure there is a backup to import before it asks the question, because a yes removes the
// current data. A backup that is a link, cannot be opened or has 0 bytes ends in the error alert
// and nothing is touched.
void SettingsViewController::reMigrateDatabase()
{
    QFile backup(Database::backupDatabasePath());
    // A link is never read as the backup: nothing would be imported after everything was removed.
    if (QFileInfo(backup).isSymLink() || !backup.open(QIODevice::ReadOnly) || backup.size() == 0) {
        showAlert(QStringLiteral("Error"),
                  QStringLiteral("The pre 4.0 database is sadly not available any more to migrate the data again."),
                  Bundle::localizedString("Ok"_tk));
        return;
    }
    AlertView *question = showAlert(kReImportTitle,
                                    QStringLiteral("The current bookmarks, collections and search history are removed "
                                                   "and the pre 4.0 database is re-imported."),
                                    QStringLiteral("Cancel"), {kReImportTitle});
    const int reImport = question->firstOtherButtonIndex();
    QPointer<SettingsViewController> self(this);
    // The import starts only on the button with the stored index; Cancel has another index and
    // leaves the data as it is.
    connect(question, &AlertView::clickedButtonAtIndex, this, [self, reImport](int index) {
        if (self && index == reImport)
            self->reImport();
    });
}

// The order matters: the current lists are removed before initializeDatabase(true) brings in the
// old ones, as a later removal would take the imported data with it. The change is announced after
// the import, so that whoever listens reads the new lists.
void SettingsViewController::reImport()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    model->forgetSyncedLists(true, true);
    model->removeAllLocations();
    model->removeAllCollections();
    model->removeAllSearchHistory();
    model->deleteBookmarks();
    model->deleteCustomCollections();
    model->deleteSearchHistory();
    Database::sharedDatabase()->initializeDatabase(true);
    model->triggerBookmarksChanged();
    // An import problem replaces the success message; the removals above are not undone by it.
    if (const QString problem = Database::sharedDatabase()->takeImportProblem(); !problem.isEmpty()) {
        showAlert(QStringLiteral("Error"), problem, Bundle::localizedString("OK"_tk));
        return;
    }
    showAlert(kReImportTitle,
              QStringLiteral("The current data is removed, the database deleted, and the pre 4.0 database is re-imported."),
              Bundle::localizedString("Ok"_tk));
}

// Builds the mail from up to three attachments: the old database, the bookmarks file and the
// backup database. `notAttached` may be null; otherwise it receives the names of databases that
// exist but could not be copied without logins.
MailMessage SettingsViewController::databaseMail(QStringList *notAttached)
{
    MailMessage message;
    message.recipients = {Configuration::stringForKey(Configuration::kSupportMailAddress)};
    message.subject = QStringLiteral("Dederu+ database for troubleshooting");
    message.body = QStringLiteral("Dear Dederu developer,\n\nPlease find my database attached for further analysis of the "
                                  "following issue:\n\n[PLEASE DESCRIBE YOUR ISSUE HERE]\n\n");
    message.attachmentsRequired = true;
    const QString octetStream = QStringLiteral("application/octet-stream");
    // The folder with the copies is deleted when this function returns. The attachments hold the
    // bytes themselves, so they do not need the files any more.
    QTemporaryDir copies;
    const auto attachDatabase = [&](const QString &path, const QString &name) {
        // There are three outcomes: a copy with content is attached, a missing database is passed
        // over in silence, and a failed copy is named in `notAttached`.
        bool cleaned = true;
        const QByteArray copy = withoutLogins(path, copies, &cleaned);
        if (!copy.isEmpty())
            message.attachments.append({copy, octetStream, name});
        if (!cleaned && notAttached)
            notAttached->append(QFileInfo(path).fileName());
    };
    attachDatabase(Database::legacyDatabasePath(), QStringLiteral("database.sqlite"));
    const QByteArray bookmarks = contentsOf(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    // An absent or empty bookmarks file is left out without an entry in `notAttached`.
    if (!bookmarks.isEmpty())
        message.attachments.append({bookmarks, octetStream, QStringLiteral("bookmarks.plist")});
    attachDatabase(Database::backupDatabasePath(), QStringLiteral("backup_database.sqlite"));
    return message;
}

void SettingsViewController::sendDatabase()
{
    // Checked before the mail is built, so no database is copied when no mail can be sent.
    if (!MailComposer::canSendMail())
        return;
    QPointer<SettingsViewController> self(this);
    QStringList notAttached;
    const MailMessage message = databaseMail(&notAttached);
    // A database that could not be copied without its logins stays out of the mail.
    if (!notAttached.isEmpty())
        showAlert(QStringLiteral("Send Database"),
                  QStringLiteral("%1 could not be copied without its logins and is not attached.")
                      .arg(notAttached.join(QStringLiteral(", "))),
                  Bundle::localizedString("OK"_tk));
    MailComposer::send(message, this, [self](const MailComposer::Outcome &outcome) {
        // Only a failure is reported. The mail may outlast this screen, and then there is nobody
        // left to show the alert.
        if (!self || outcome.result != MailComposer::Result::Failed)
            return;
        self->showAlert(Bundle::localizedString("PromoteMailFailed"_tk), outcome.problem, Bundle::localizedString("Ok"_tk));
    });
}
