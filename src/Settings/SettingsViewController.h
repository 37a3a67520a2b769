#pragma once

#include <QPointer>

#include "UI/AlertView.h"
#include "UI/SettingsPagesViewController.h"

struct MailMessage;

// The program's settings: the pages of the settings schema, and on the first page a Support and a
// Rate section on a tablet and the testers' Debug section, shown outside store builds or after F5
// (the desktop's stand-in for a shake) until the screen shows again. A screen of another kind pushed
// on its stack closes it.
class SettingsViewController : public SettingsPagesViewController {
    Q_OBJECT

public:
    static inline const QString kSchemaFolder = QStringLiteral(":/settings");
    static inline const QString kDebugCellIdentifier = QStringLiteral("Debug");
    static inline const QString kFolderCellIdentifier = QStringLiteral("SharedFolder");
    static constexpr int kSupportRows = 2;
    static constexpr int kRateRows = 1;
    static constexpr int kDebugRows = 4;
    enum DebugRow { DebugRowTestSuite = 0, DebugRowLogging = 1, DebugRowReMigrate = 2, DebugRowSendDatabase = 3 };

    explicit SettingsViewController(QObject *parent = nullptr);
    // A child page of the schema.
    SettingsViewController(const QString &page, QObject *parent);
    ~SettingsViewController() override;

    // Section numbers counted from 1; 0: not shown. Recomputed whenever the table counts its sections.
    int sectionTest() const { return m_sectionTest; }
    int sectionSupport() const { return m_sectionSupport; }
    int sectionRate() const { return m_sectionRate; }
    bool showTest() const { return m_showTest; }

    // The shake: a store build shows the Debug section until the screen shows again.
    void motionEnded();

    // Debug: asks first, then empties the model and imports the legacy backup again.
    void reMigrateDatabase();
    // Debug: mails the data files to support, logins removed.
    void sendDatabase();
    // The mail of sendDatabase: attachments in their order, each only when its file can be read and,
    // for the databases, a copy of it can be made without the logins; `notAttached` gets the names of
    // the databases that could not be copied so.
    static MailMessage databaseMail(QStringList *notAttached = nullptr);
    // The last question or alert of the Debug rows, while shown.
    AlertView *alert() const { return m_alert; }

    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    QString titleForHeaderInSection(TableView *table, int section) override;
    QString titleForFooterInSection(TableView *table, int section) override;
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QString localizedSchemaText(const QString &key) const override;
    SettingsPagesViewController *makeChildPage(const QString &page) override;
    // With the bookmark reset switched on, "Done" first asks whether the bookmarks and collections
    // may go, and how many.
    void askBeforeClosing() override;

private:
    enum class Extra { None, Support, Rate, Test };
    Extra extraSection(int section) const;
    bool holdsCloudSwitch(int section) const;
    // The row of the shared folder, after the cloud switch in its section; -1 in other sections.
    int folderRow(int section);
    TableViewCell *folderCell(TableView *table);
    // Whether a shared folder is set up that cloud sync could use.
    static bool canSyncAnywhere();
    void pushScreen(ViewController *screen);
    void navigationWillShow(ViewController *controller);
    // Put away by another screen (a link that switches lists) rather than closed by "Done": the
    // bookmark reset Done asks about was never confirmed, and turns off before any reload acts.
    static void dropUnconfirmedReset(NavigationController *navigation);
    void reImport();
    AlertView *showAlert(const QString &title, const QString &message, const QString &cancel,
                         const QStringList &others = {});

    int m_sectionTest = 0;
    int m_sectionSupport = 0;
    int m_sectionRate = 0;
    bool m_showTest = false;
    QPointer<AlertView> m_alert;
};
