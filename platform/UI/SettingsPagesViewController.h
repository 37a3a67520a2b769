#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "BarButtonItem.h"
#include "DelegatePointer.h"
#include "TableView.h"
#include "ViewController.h"

class SettingsPagesViewController;

// Hears when the settings screen closed through its first page's "Done".
class SettingsPagesViewControllerDelegate {
public:
    virtual ~SettingsPagesViewControllerDelegate() = default;
    virtual void settingsViewControllerDidEnd(SettingsPagesViewController *sender) = 0;
};

// Shows one page of a settings schema: a property list "<page>.plist" in a folder, a dictionary whose
// "Title" names the page and whose "Items" list, in order, groups (a new section with a "Title" and a
// "Footer"), switches, titles (read-only values), value lists ("Titles" and "Values") and child pages
// ("File": the page's name). Switches and value lists write their "Key" to the user-defaults store at
// once; titles and lists without a stored value show their "Default". A child page or a value list is
// pushed on the same stack; only the first page has the closing "Done" and tells the delegate.
//
// Subclasses add sections after the schema's by overriding the table's calls and passing the
// schema's sections (those below schemaSectionCount()) on to this class. Texts of the schema are keys
// that localizedSchemaText turns into words.
class SettingsPagesViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    static inline const QString kRootPage = QStringLiteral("Root");
    static inline const QString kCellIdentifier = QStringLiteral("SettingsCell");

    enum class ItemKind { Group, Switch, Title, List, Page };
    struct Item {
        ItemKind kind = ItemKind::Group;
        QString title;
        QString footer;
        QString key;
        QVariant defaultValue;
        QStringList titles;
        QVariantList values;
        QString file;
    };
    struct Section {
        QString title;
        QString footer;
        QList<Item> rows;
    };

    // A page of the schema in `folder` (a resource folder such as ":/settings"); the first page has the
    // credits footer on.
    explicit SettingsPagesViewController(const QString &folder, const QString &page = kRootPage,
                                         QObject *parent = nullptr);
    ~SettingsPagesViewController() override;

    QString folder() const { return m_folder; }
    QString page() const { return m_page; }
    // Whether the page could be read; an unreadable page shows no sections.
    bool isSchemaValid() const { return m_schemaValid; }
    const QList<Section> &schemaSections() const { return m_sections; }
    int schemaSectionCount() const { return int(m_sections.size()); }

    bool showCreditsFooter() const { return m_showCreditsFooter; }
    void setShowCreditsFooter(bool show);
    // A page the component pushed: no "Done".
    bool isChildPage() const { return m_childPage; }
    // Closing through "Done" (after its question, if it asks one), not put away by another screen.
    bool isClosingByDone() const { return m_closing; }
    // The value list this page shows, when it shows one.
    bool isValueList() const { return m_valueList.has_value(); }

    SettingsPagesViewControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(SettingsPagesViewControllerDelegate *delegate) { m_delegate = delegate; }

    TableView *tableView();
    BarButtonItem *doneItem() const { return m_doneItem; }

    // The close operation: tells the delegate of the first page, once per showing.
    void dismiss();

    // Reads a page; false when the file is missing or not a schema.
    static bool readSchema(const QString &path, QString *title, QList<Section> *sections);

    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    QString titleForHeaderInSection(TableView *table, int section) override;
    QString titleForFooterInSection(TableView *table, int section) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The words for a key of the schema; the key itself unless a subclass knows it.
    virtual QString localizedSchemaText(const QString &key) const;
    // The text under the first page.
    virtual QString creditsText() const;
    // A child page of the schema, pushed by this page; a subclass makes its own kind.
    virtual SettingsPagesViewController *makeChildPage(const QString &page);
    // "Done": closes at once; a subclass may ask first and close only on the answer.
    virtual void askBeforeClosing() { dismiss(); }

private:
    struct ValueList {
        Item item;
    };
    SettingsPagesViewController(const Item &listItem, const QString &folder, QObject *parent);
    void pushOwned(SettingsPagesViewController *page);
    QVariant currentValue(const Item &item) const;
    void writeValue(const Item &item, const QVariant &value);
    void updateCreditsFooter();

    QString m_folder;
    QString m_page;
    QString m_pageTitle;
    QList<Section> m_sections;
    bool m_schemaValid = false;
    bool m_showCreditsFooter = false;
    bool m_childPage = false;
    bool m_closing = false;
    std::optional<ValueList> m_valueList;
    DelegatePointer<SettingsPagesViewControllerDelegate> m_delegate;
    QPointer<TableView> m_tableView;
    QPointer<BarButtonItem> m_doneItem;
};
