/*
 * Turns a property-list schema into a grouped table of settings and stores what the user changes.
 * One constructor reads the schema file into m_sections; the private one fills the same list with
 * the choices of a single value list. The table's data source and delegate calls work from that
 * list, reading through currentValue and writing through writeValue. Pages share values only
 * through the user-defaults store, so each reloads its table when it appears. Selecting a page or
 * list row builds another controller, which pushOwned prepares as a child page and pushes. dismiss
 * reports the end to the delegate.
 */
#include "SettingsPagesViewController.h"

#include <cstdlib>

#include "Foundation/PlistLibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Switch.h"
#include "TableViewCell.h"
#include "Foundation/Bundle.h"
#include "Foundation/PropertyListReader.h"
#include "Foundation/UserDefaults.h"

namespace {

// A page nests an array of items, each a dictionary holding at most one more array.
constexpr int kMaxSchemaDepth = 4;
// Far above any page of settings; a bigger file is not a schema.
constexpr qint64 kMaxSchemaBytes = 1024 * 1024;

// Gives an empty string both for a missing key and for a value of another type, so callers need
// only test isEmpty(). The result is a copy and outlives the plist tree.
QString stringOf(plist_t dict, const char *key)
{
    plist_t node = PlistLibrary::functions().plist_dict_get_item(dict, key);
    if (!node || PlistLibrary::functions().plist_get_node_type(node) != PLIST_STRING)
        return {};
    char *text = nullptr;
    // libplist allocates this text for the caller, hence the free() after the copy. If text stays
    // null, fromUtf8 gives an empty string and free does nothing.
    PlistLibrary::functions().plist_get_string_val(node, &text);
    const QString result = QString::fromUtf8(text);
    free(text);
    return result;
}

// Maps a scalar node to a QVariant that owns its data. A null node, as from a missing "Default",
// and the types without a case, such as dates, data and nested containers, give an invalid
// QVariant, which sameValue and currentValue treat as no value.
QVariant valueOf(plist_t node)
{
    if (!node)
        return {};
    switch (PlistLibrary::functions().plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        PlistLibrary::functions().plist_get_bool_val(node, &flag);
        return flag != 0;
    }
    case PLIST_UINT: {
        // Negative numbers come as their two's complement.
        uint64_t number = 0;
        PlistLibrary::functions().plist_get_uint_val(node, &number);
        return qint64(number);
    }
    case PLIST_REAL: {
        double number = 0;
        PlistLibrary::functions().plist_get_real_val(node, &number);
        return number;
    }
    case PLIST_STRING: {
        char *text = nullptr;
        PlistLibrary::functions().plist_get_string_val(node, &text);
        const QString result = QString::fromUtf8(text);
        free(text);
        return result;
    }
    default:
        return {};
    }
}

// An element of an unsupported type still adds an invalid QVariant, so positions are kept: the
// third title stays paired with the third value.
QVariantList arrayOf(plist_t dict, const char *key)
{
    QVariantList result;
    plist_t array = PlistLibrary::functions().plist_dict_get_item(dict, key);
    if (!array || PlistLibrary::functions().plist_get_node_type(array) != PLIST_ARRAY)
        return result;
    for (uint32_t index = 0; index < PlistLibrary::functions().plist_array_get_size(array); ++index)
        result.append(valueOf(PlistLibrary::functions().plist_array_get_item(array, index)));
    return result;
}

// Compares as text, so a stored number 2 matches a schema string "2". Two invalid values do not
// match; without that test an invalid value would read as "" and match an empty string.
bool sameValue(const QVariant &left, const QVariant &right)
{
    if (!left.isValid() || !right.isValid())
        return false;
    return left.toString() == right.toString();
}

} // namespace

SettingsPagesViewController::SettingsPagesViewController(const QString &folder, const QString &page, QObject *parent)
    : ViewController(parent)
    , m_folder(folder)
    , m_page(page)
{
    // Must run before setTitle, since it fills m_pageTitle. If the read fails, the title and the
    // sections stay empty.
    m_schemaValid = readSchema(m_folder + QLatin1Char('/') + m_page + QStringLiteral(".plist"), &m_pageTitle, &m_sections);
    m_showCreditsFooter = true;
    // A virtual call made in a constructor runs this class's version, so the title set here is the
    // schema's key unchanged.
    setTitle(localizedSchemaText(m_pageTitle));
    m_doneItem = new BarButtonItem(Bundle::localizedString("Done"_tk), BarButtonItem::Style::Done, this,
                                   [this] { askBeforeClosing(); }, this);
    navigationItem()->setRightBarButtonItem(m_doneItem);
}

// Builds the page that shows the choices of one List item. It reads no file: each title becomes a
// row of a single section, and row i stands for listItem.values[i]. readSchema has already dropped
// lists whose titles and values differ in number.
SettingsPagesViewController::SettingsPagesViewController(const Item &listItem, const QString &folder, QObject *parent)
    : ViewController(parent)
    , m_folder(folder)
    , m_childPage(true)
    , m_valueList(ValueList{listItem})
{
    m_schemaValid = true;
    Section section;
    for (const QString &title : listItem.titles) {
        Item choice;
        choice.kind = ItemKind::Title;
        choice.title = title;
        section.rows.append(choice);
    }
    m_sections.append(section);
}

SettingsPagesViewController::~SettingsPagesViewController() = default;

// Clears the sections first, so a failed read leaves none from an earlier one; the title is
// written only once "Items" proves to be an array. Entries that can't be used are skipped one by
// one, so true can come with an empty list of sections.
bool SettingsPagesViewController::readSchema(const QString &path, QString *title, QList<Section> *sections)
{
    sections->clear();
    QFile file(path);
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSchemaBytes)
        return false;
    plist_t root = PropertyListReader::parse(file.readAll(), kMaxSchemaDepth);
    if (!root)
        return false;
    // dict_get_item returns a node that still belongs to root. Only root is freed, once on each
    // way out, and items must not be used after that.
    plist_t items = PlistLibrary::functions().plist_get_node_type(root) == PLIST_DICT ? PlistLibrary::functions().plist_dict_get_item(root, "Items") : nullptr;
    if (!items || PlistLibrary::functions().plist_get_node_type(items) != PLIST_ARRAY) {
        PlistLibrary::functions().plist_free(root);
        return false;
    }
    *title = stringOf(root, "Title");
    static const QList<std::pair<QString, ItemKind>> kinds{
        {QStringLiteral("Group"), ItemKind::Group}, {QStringLiteral("Switch"), ItemKind::Switch},
        {QStringLiteral("Title"), ItemKind::Title}, {QStringLiteral("List"), ItemKind::List},
        {QStringLiteral("Page"), ItemKind::Page}};
    for (uint32_t index = 0; index < PlistLibrary::functions().plist_array_get_size(items); ++index) {
        plist_t node = PlistLibrary::functions().plist_array_get_item(items, index);
        if (PlistLibrary::functions().plist_get_node_type(node) != PLIST_DICT)
            continue;
        const QString kindName = stringOf(node, "Kind");
        const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto &entry) { return entry.first == kindName; });
        // An entry with an unknown or missing "Kind" is passed over and the rest of the page still
        // loads.
        if (kind == kinds.end())
            continue;
        Item item;
        item.kind = kind->second;
        item.title = stringOf(node, "Title");
        item.footer = stringOf(node, "Footer");
        item.key = stringOf(node, "Key");
        item.defaultValue = valueOf(PlistLibrary::functions().plist_dict_get_item(node, "Default"));
        item.file = stringOf(node, "File");
        for (const QVariant &text : arrayOf(node, "Titles"))
            item.titles.append(text.toString());
        item.values = arrayOf(node, "Values");
        // Switches, titles and lists are looked up in the store by key, so one without a key is
        // dropped. Lists also need equal counts, because a row's index is used on both titles and
        // values: 3 titles with 2 values drop the whole item.
        const bool keyed = item.kind == ItemKind::Switch || item.kind == ItemKind::Title || item.kind == ItemKind::List;
        if ((keyed && item.key.isEmpty()) || (item.kind == ItemKind::Page && item.file.isEmpty())
            || (item.kind == ItemKind::List && item.titles.size() != item.values.size()))
            continue;
        // A child page names a file beside this one, never a path.
        if (item.kind == ItemKind::Page && (item.file.contains(QLatin1Char('/')) || item.file.startsWith(QLatin1Char('.'))))
            continue;
        // A group is never stored as a row; it opens the section that the items after it join.
        // Items "Switch, Group A, List" give two sections: an untitled one holding the switch,
        // then A holding the list.
        if (item.kind == ItemKind::Group) {
            sections->append(Section{item.title, item.footer, {}});
            continue;
        }
        // Items ahead of the first group need a section to go into; last() on an empty list is not
        // allowed.
        if (sections->isEmpty())
            sections->append(Section{});
        sections->last().rows.append(item);
    }
    // Everything kept in sections is a copy by now, so the tree can go.
    PlistLibrary::functions().plist_free(root);
    return true;
}

// Works before the view is loaded too: the flag is kept and viewDidLoad applies it.
void SettingsPagesViewController::setShowCreditsFooter(bool show)
{
    m_showCreditsFooter = show;
    updateCreditsFooter();
    if (m_tableView)
        m_tableView->reloadData();
}

TableView *SettingsPagesViewController::tableView()
{
    // Called for its effect, not its result: loadView makes the table, and until then m_tableView
    // is null.
    view();
    return m_tableView;
}

void SettingsPagesViewController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    // The table is a child of root and is deleted with it; the QPointer then turns null, which the
    // checks on m_tableView rely on.
    m_tableView = new TableView(TableView::StyleGrouped, root);
    layout->addWidget(m_tableView);
    setView(root);
}

void SettingsPagesViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_tableView->setDataSource(this);
    m_tableView->setTableDelegate(this);
    updateCreditsFooter();
}

void SettingsPagesViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Allows dismiss to report again for this new showing.
    m_closing = false;
    // Picks up values written on a page pushed from here, such as a choice just made in a value
    // list.
    m_tableView->reloadData();
}

void SettingsPagesViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Wrapped footers are measured at the table's width, which is final only now.
    m_tableView->reloadData();
}

void SettingsPagesViewController::updateCreditsFooter()
{
    if (!m_tableView)
        return;
    if (!m_showCreditsFooter) {
        m_tableView->setTableFooterView(nullptr);
        return;
    }
    auto *footer = new QLabel(creditsText());
    // Plain text keeps a "<" in the credits from being read as markup by the label.
    footer->setTextFormat(Qt::PlainText);
    footer->setObjectName(QStringLiteral("creditsFooter"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setWordWrap(true);
    footer->setStyleSheet(QStringLiteral("color: #4c566c; background: transparent; padding: 12px;"));
    footer->setFixedHeight(60);
    m_tableView->setTableFooterView(footer);
}

// m_closing is set before the delegate is called, so a second call, even one made from within the
// delegate, returns early until the page appears again. It is also what isClosingByDone reports
// during the call.
void SettingsPagesViewController::dismiss()
{
    if (m_childPage || m_closing)
        return;
    m_closing = true;
    if (SettingsPagesViewControllerDelegate *listener = m_delegate.get())
        listener->settingsViewControllerDidEnd(this);
}

QString SettingsPagesViewController::localizedSchemaText(const QString &key) const
{
    return key;
}

QString SettingsPagesViewController::creditsText() const
{
    // trimmed() removes the space left over when the name or the version is empty.
    return QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()).trimmed();
}

SettingsPagesViewController *SettingsPagesViewController::makeChildPage(const QString &page)
{
    return new SettingsPagesViewController(m_folder, page);
}

// Every pushed page passes through here, whether from makeChildPage or a value list. The page
// belongs to this one, but deletes itself once it reports closed, so pages visited and left don't
// pile up until the parent goes.
void SettingsPagesViewController::pushOwned(SettingsPagesViewController *page)
{
    page->setParent(this);
    // With this flag set, dismiss on the pushed page does nothing; only the first page reports to
    // the delegate.
    page->m_childPage = true;
    page->setShowCreditsFooter(false);
    page->navigationItem()->setRightBarButtonItem(nullptr);
    connect(page, &ViewController::closed, page, &QObject::deleteLater);
    if (NavigationController *navigation = navigationController())
        navigation->pushViewController(page, true);
}

// Any valid stored value wins, even false or an empty string: a stored false with a default of
// true shows the switch off. The default is only returned, not written to the store.
QVariant SettingsPagesViewController::currentValue(const Item &item) const
{
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(item.key);
    return stored.isValid() ? stored : item.defaultValue;
}

void SettingsPagesViewController::writeValue(const Item &item, const QVariant &value)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(value, item.key);
    // Each change is synchronized at once; there is no later step on closing that saves.
    defaults.synchronize();
}

int SettingsPagesViewController::numberOfSectionsInTableView(TableView *)
{
    return schemaSectionCount();
}

int SettingsPagesViewController::numberOfRowsInSection(TableView *, int section)
{
    // The range check matters for subclasses with sections of their own: an index past the
    // schema's gives 0 rows here rather than reading beyond the list.
    return section >= 0 && section < schemaSectionCount() ? int(m_sections.at(section).rows.size()) : 0;
}

QString SettingsPagesViewController::titleForHeaderInSection(TableView *, int section)
{
    // A value list page has one unnamed section, so the header takes the title of the item being
    // chosen.
    if (m_valueList)
        return localizedSchemaText(m_valueList->item.title);
    return section >= 0 && section < schemaSectionCount() ? localizedSchemaText(m_sections.at(section).title) : QString();
}

QString SettingsPagesViewController::titleForFooterInSection(TableView *, int section)
{
    return section >= 0 && section < schemaSectionCount() ? localizedSchemaText(m_sections.at(section).footer) : QString();
}

TableViewCell *SettingsPagesViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (indexPath.section() < 0 || indexPath.section() >= schemaSectionCount())
        return nullptr;
    const QList<Item> &rows = m_sections.at(indexPath.section()).rows;
    if (indexPath.row() < 0 || indexPath.row() >= rows.size())
        return nullptr;
    const Item &item = rows.at(indexPath.row());
    // Cells differ in their accessories, so each row gets its own.
    auto *cell = new TableViewCell(TableViewCell::StyleValue1, kCellIdentifier);
    Q_UNUSED(table);
    cell->textLabel()->setText(localizedSchemaText(item.title));
    // Choice rows carry no key of their own. The store is read with the list item's key, and the
    // row whose value matches gets the checkmark.
    if (m_valueList) {
        const QVariant chosen = currentValue(m_valueList->item);
        cell->setAccessoryType(sameValue(chosen, m_valueList->item.values.value(indexPath.row()))
                                   ? TableViewCell::AccessoryCheckmark
                                   : TableViewCell::AccessoryNone);
        return cell;
    }
    switch (item.kind) {
    case ItemKind::Switch: {
        auto *toggle = new Switch;
        toggle->setObjectName(item.key);
        toggle->setAccessibleName(localizedSchemaText(item.title));
        toggle->setOn(currentValue(item).toBool());
        // The item is captured by value, so the switch keeps its own key and doesn't depend on the
        // reference into m_sections staying valid.
        connect(toggle, &Switch::valueChanged, this, [this, item](bool on) { writeValue(item, on); });
        cell->setAccessoryView(toggle);
        cell->setSelectionStyle(TableViewCell::SelectionStyleNone);
        break;
    }
    case ItemKind::Title:
        if (item.title.isEmpty()) {
            // A value without a title of its own takes the whole row, in plain type so that a line
            // of credits fits.
            QFont font = cell->textLabel()->font();
            font.setBold(false);
            font.setPixelSize(14);
            cell->textLabel()->setFont(font);
            cell->textLabel()->setText(currentValue(item).toString());
        } else {
            cell->detailTextLabel()->setText(currentValue(item).toString());
        }
        cell->setSelectionStyle(TableViewCell::SelectionStyleNone);
        break;
    case ItemKind::List: {
        // Finds the position of the current value, taking the first match if values repeat. With
        // values 5, 10, 15 and a stored 10 it gives 1, and titles.at(1) is shown; -1 means no
        // match and leaves the detail text empty.
        const qsizetype chosen = [&] {
            const QVariant value = currentValue(item);
            for (qsizetype index = 0; index < item.values.size(); ++index) {
                if (sameValue(value, item.values.at(index)))
                    return index;
            }
            return qsizetype(-1);
        }();
        cell->detailTextLabel()->setText(chosen >= 0 ? localizedSchemaText(item.titles.at(chosen)) : QString());
        cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
        break;
    }
    case ItemKind::Page:
        cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
        break;
    // Not reached with sections from readSchema, which turns groups into sections; the case
    // completes the switch.
    case ItemKind::Group:
        break;
    }
    return cell;
}

void SettingsPagesViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section() < 0 || indexPath.section() >= schemaSectionCount())
        return;
    const QList<Item> &rows = m_sections.at(indexPath.section()).rows;
    if (indexPath.row() < 0 || indexPath.row() >= rows.size())
        return;
    // The row number picks the value to write. The store is updated before the reload so that the
    // checkmark moves to the new row, and before the pop so that the page underneath reads the new
    // choice when it appears.
    if (m_valueList) {
        writeValue(m_valueList->item, m_valueList->item.values.value(indexPath.row()));
        table->reloadData();
        if (NavigationController *navigation = navigationController())
            navigation->popViewController(true);
        return;
    }
    const Item &item = rows.at(indexPath.row());
    // Switch and title rows fall through both tests: selecting them only clears the selection.
    if (item.kind == ItemKind::Page) {
        pushOwned(makeChildPage(item.file));
    } else if (item.kind == ItemKind::List) {
        auto *list = new SettingsPagesViewController(item, m_folder, nullptr);
        // The value list constructor sets no title, so it is given here.
        list->setTitle(localizedSchemaText(item.title));
        pushOwned(list);
    }
}
