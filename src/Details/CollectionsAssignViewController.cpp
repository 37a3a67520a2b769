/*
 * Shows the custom collections as table rows, where they are added, renamed, deleted, reordered or
 * given webcams. The data lives in the shared LocationsList; the collection being renamed and
 * those switched on are remembered here by pointer, not row, so moves and deletes don't misplace
 * them. A typed title goes from the cell's field through textFieldDidEndEditing to storeTitle for
 * a rename or finishAdding for a new row. editAction takes the cloud hold; doneAction or
 * saveIfChanged releases it and saves. Keyboard notifications set the table's bottom inset, and
 * footer changes follow through delayed reloads.
 */
#include "CollectionsAssignViewController.h"

#include <utility>

#include <QLabel>
#include <QPushButton>

#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "Details/CollectionTableViewCell.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/Keyboard.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

namespace {

constexpr double kFirstResponderDelay = 0.3;
constexpr double kFocusRetryDelay = 0.1;
// Counts the checks in focusWhenShown, the first included: one after 0.3 seconds and up to 19 more
// at 0.1 second steps, so it gives up after about 2.2 seconds.
constexpr int kFocusAttempts = 20;
constexpr double kFooterRefreshDelay = 0.3;
constexpr double kUnblockDelay = 0.5;

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

bool isPad()
{
    return Device::currentDevice().isPad();
}

QString countText(int count)
{
    return QStringLiteral("(%1)").arg(count);
}

// The platform's rounded-rectangle button: white, a grey rim, a bold blue title.
QPushButton *roundedButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; border: 1px solid rgb(171, 171, 171); border-radius: 8px;"
        " color: rgb(50, 79, 133); font-weight: bold; font-size: 15px; }"
        "QPushButton:pressed { background: rgb(27, 113, 230); color: white; }"
        "QPushButton:disabled { color: rgb(200, 200, 200); }"));
    return button;
}

} // namespace

CollectionsAssignViewController::CollectionsAssignViewController(QObject *parent)
    : ZRViewController(parent)
{
    // This sets aside capacity and is no limit; the list grows past five when more collections are
    // switched on.
    m_activatedCollections.reserve(5);
}

CollectionsAssignViewController::~CollectionsAssignViewController()
{
    // The observers' callbacks capture this, so none may outlive the screen, even if it is
    // destroyed without having gone through the disappearing callbacks.
    NotificationCenter::defaultCenter().removeObserver(this);
}

CollectionsAssignViewController::Mode CollectionsAssignViewController::mode() const
{
    // A single webcam ID wins when both the ID and the list are set; with neither set the screen
    // just manages the collections.
    if (!m_webcamTravelID.isEmpty())
        return Mode::AssignOne;
    if (!m_webcamTravelIDs.isEmpty())
        return Mode::AssignSeveral;
    return Mode::Manage;
}

void CollectionsAssignViewController::loadView()
{
    m_tableView =
        TableView::screenTable(TableView::StyleGrouped, isPad() ? QSize(320, 420) : QSize(320, 416), this, this);
    m_tableView->registerCellFactory(QString::fromLatin1(CollectionTableViewCell::kReuseIdentifier),
                                     [] { return new CollectionTableViewCell; });
    setView(m_tableView);
    if (!isPad())
        setHidesBottomBarWhenPushed(true);
}

int CollectionsAssignViewController::collectionCount() const
{
    return int(model().bookmarksCustomCollections().size());
}

CollectionsAssignViewController::Collection CollectionsAssignViewController::collectionAtRow(int row) const
{
    // value() yields a null pointer for a row outside the list. The callers rely on that: the row
    // added for a new collection lies one past the end and is recognised by its null collection.
    return model().bookmarksCustomCollections().value(row);
}

int CollectionsAssignViewController::rowOf(const Collection &collection) const
{
    // Compares pointers, so two collections with the same title stay distinct. A null or deleted
    // collection gives -1.
    return collection ? int(model().bookmarksCustomCollections().indexOf(collection)) : -1;
}

int CollectionsAssignViewController::editingRowIndex() const
{
    return rowOf(m_editingCollection);
}

QSet<int> CollectionsAssignViewController::activatedCollections() const
{
    // The rows are worked out afresh on each call, because a move or delete shifts them while
    // m_activatedCollections keeps the same pointers.
    QSet<int> rows;
    for (const Collection &collection : m_activatedCollections) {
        if (const int row = rowOf(collection); row >= 0)
            rows.insert(row);
    }
    return rows;
}

CollectionTableViewCell *CollectionsAssignViewController::cellAtRow(int row) const
{
    return m_tableView ? qobject_cast<CollectionTableViewCell *>(m_tableView->cellForRowAtIndexPath(IndexPath(row, 0)))
                       : nullptr;
}

bool CollectionsAssignViewController::isTopScreen() const
{
    NavigationController *navigation = navigationController();
    return navigation && navigation->topViewController() == this;
}

// ---- Appearing and leaving

void CollectionsAssignViewController::viewWillAppear(bool animated)
{
    // The view has to be loaded first, since the code below uses m_tableView, which loadView
    // creates.
    view();
    if (mode() == Mode::Manage) {
        if (isPad()) {
            setTitle(Bundle::localizedString("Manage"_tk));
        } else {
            setNavigationBarBackButton(true);
            setNavigationBarTitle(Bundle::localizedString("Manage"_tk));
        }
    } else if (isPad()) {
        setTitle(Bundle::localizedString("TitleCollections"_tk));
    } else {
        setNavigationBarTitle(Bundle::localizedString("TitleCollections"_tk));
        // The screen can appear more than once, so the button is made once and then kept.
        if (m_modalMode && !m_doneItem) {
            m_doneItem = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), ZRButtonStyleBlack,
                                                           this, [this] { actionDone(); });
            m_doneItem->setParent(this);
            navigationItem()->setRightBarButtonItem(m_doneItem);
        }
    }
    // Each appearance starts with no title being typed. The flags are cleared before reloadData
    // because the row count, the footer and the enabled fields all depend on them.
    m_addMode = false;
    m_editMode = false;
    m_editingCollection.reset();
    m_tableView->setAllowsSelectionDuringEditing(true);
    m_tableView->reloadData();
    ZRViewController::viewWillAppear(animated);
}

void CollectionsAssignViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    m_blockScrollResignAction = false;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, Keyboard::WillShowNotification,
                       [this](const Notification &notification) { keyboardWillShow(notification); });
    center.addObserver(this, Keyboard::WillHideNotification,
                       [this](const Notification &notification) { keyboardWillHide(notification); });
}

void CollectionsAssignViewController::viewWillDisappear(bool animated)
{
    NotificationCenter::defaultCenter().removeObserver(this, Keyboard::WillShowNotification);
    // A title still being typed belongs to what is saved now.
    m_blockScrollResignAction = false;
    // Ending the editing delivers the typed text through textFieldDidEndEditing, which drops it
    // while m_blockScrollResignAction is set. So this call has to stand after the flag is cleared
    // and before saveIfChanged, or the last title would miss the save.
    if (isViewLoaded())
        Keyboard::shared().endEditing(view(), true);
    saveIfChanged();
    ZRViewController::viewWillDisappear(animated);
}

void CollectionsAssignViewController::viewDidDisappear(bool animated)
{
    NotificationCenter::defaultCenter().removeObserver(this, Keyboard::WillHideNotification);
    // Drops pending footer reloads, focus attempts and the unblocking call, which would otherwise
    // act on a table that is no longer shown.
    DelayedCall::cancelPreviousPerformRequests(this);
    ZRViewController::viewDidDisappear(animated);
}

void CollectionsAssignViewController::saveIfChanged()
{
    // Either condition alone calls for a save. The hold can outlast table editing, because tapping
    // a row to rename it switches editing off without releasing it. A rename begun while a new row
    // was open may never have taken the hold, and then m_titlesChanged is what reports it.
    if (!m_cloudBlock.isHeld() && !m_titlesChanged)
        return;
    m_cloudBlock.release();
    model().saveCustomCollections();
    m_titlesChanged = false;
}

void CollectionsAssignViewController::actionDone()
{
    dismissViewController(true);
}

// ---- Rows

int CollectionsAssignViewController::numberOfRowsInSection(TableView *, int)
{
    // The unsaved new row comes last: with 3 collections, add mode gives 4 rows and the new one
    // has index 3, equal to collectionCount().
    return collectionCount() + (m_addMode ? 1 : 0);
}

bool CollectionsAssignViewController::isChecked(int row) const
{
    const LocationsList &list = model();
    switch (mode()) {
    case Mode::AssignOne:
        return list.isBookmark(m_webcamTravelID, row);
    case Mode::AssignSeveral: {
        // A collection switched on in this screen counts as checked straight away. Otherwise each
        // of the webcams must be in it: if 2 of 3 are, the row stays unchecked. The ID list can't
        // be empty here, because mode() would then have chosen another case.
        const Collection collection = collectionAtRow(row);
        if (collection && m_activatedCollections.contains(collection))
            return true;
        for (const QString &id : m_webcamTravelIDs) {
            if (!list.isBookmark(id, row))
                return false;
        }
        return true;
    }
    case Mode::Manage:
        break;
    }
    return false;
}

TableViewCell *CollectionsAssignViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<CollectionTableViewCell *>(
        table->dequeueReusableCellWithIdentifier(QString::fromLatin1(CollectionTableViewCell::kReuseIdentifier)));
    if (!cell)
        cell = new CollectionTableViewCell;
    const int row = indexPath.row();
    const Collection collection = collectionAtRow(row);
    // textFieldDidEndEditing reads the collection back from the cell, so a late report still
    // reaches the right one after rows have moved.
    cell->setCollection(collection);
    TextField *field = cell->textField();
    field->setDelegate(this);
    // A reused cell may come from a row that was being typed in, so its field is disabled first
    // and enabled again below just for the row that needs it.
    field->setEnabled(false);
    cell->setAccessoryType(TableViewCell::AccessoryNone);
    cell->setEditingAccessoryType(TableViewCell::AccessoryNone);
    cell->setSelectionStyle(mode() == Mode::Manage ? TableViewCell::SelectionStyleNone
                                                   : TableViewCell::SelectionStyleBlue);
    const bool newRow = m_addMode && !collection;
    field->setPlaceholderText(newRow ? Bundle::localizedString("NewCollectionPlaceholder"_tk) : QString());
    if (newRow) {
        field->setText(QString());
        cell->label()->setText(QString());
    } else {
        const LocationsList &list = model();
        field->setText(list.titleForCustomCollection(row));
        cell->label()->setText(countText(list.getBookmarkCountForCustomCollection(row)));
        if (isChecked(row))
            cell->setAccessoryType(TableViewCell::AccessoryCheckmark);
    }
    // The test for a non-null collection matters: without it a row past the end would match an
    // empty m_editingCollection, as two null pointers compare equal.
    if (newRow || (m_editMode && collection && collection == m_editingCollection)) {
        field->setEnabled(true);
        focusWhenShown(field, cell, collection, kFirstResponderDelay, kFocusAttempts);
    }
    return cell;
}

// An inserted row still fading in is hidden: its field takes the keyboard once it shows.
void CollectionsAssignViewController::focusWhenShown(TextField *field, CollectionTableViewCell *cell,
                                                     const std::weak_ptr<CustomCollectionsElement> &shown,
                                                     double delay, int attempts)
{
    QPointer<TextField> typed(field);
    QPointer<CollectionTableViewCell> owner(cell);
    // By the time this runs the cell may be gone, disabled or reused for another row. The
    // QPointers turn null with their widgets, and the comparison of collections catches reuse; for
    // a new row both sides are null and match. The weak pointer keeps a deleted collection from
    // being held alive by a waiting call.
    DelayedCall::perform(this, delay, [this, typed, owner, shown, attempts] {
        if (!typed || !owner || !typed->isEnabled() || owner->collection() != shown.lock()
            || typed->isFirstResponder())
            return;
        if (!typed->isVisible()) {
            if (attempts > 1)
                focusWhenShown(typed, owner, shown, kFocusRetryDelay, attempts - 1);
            return;
        }
        typed->becomeFirstResponder();
    });
}

bool CollectionsAssignViewController::canEditRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    // The new row has no collection behind it yet, so it can't be deleted or otherwise edited as a
    // list entry.
    return indexPath.row() < collectionCount();
}

bool CollectionsAssignViewController::canMoveRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    return collectionCount() > 1 && indexPath.row() < collectionCount();
}

void CollectionsAssignViewController::commitEditingStyle(TableView *table, TableViewCell::EditingStyle style,
                                                         const IndexPath &indexPath)
{
    if (style != TableViewCell::EditingStyleDelete)
        return;
    // The model moves the bookmark filter along with the collections (or to all bookmarks when its
    // own collection goes), so the screen leaves the filter alone.
    const Collection deleted = collectionAtRow(indexPath.row());
    // The collection is fetched before the deletion, because afterwards the same index names its
    // successor or nothing. The row is animated away once the model has dropped its entry, so the
    // table and numberOfRowsInSection agree; if the model refuses, a reload restores what it
    // holds.
    if (model().deleteCustomCollectionAtIndex(indexPath.row())) {
        m_activatedCollections.removeAll(deleted);
        if (deleted == m_editingCollection)
            m_editingCollection.reset();
        table->deleteRowsAtIndexPaths({indexPath}, TableView::RowAnimationBottom);
    } else {
        table->reloadData();
    }
}

void CollectionsAssignViewController::moveRowAtIndexPath(TableView *, const IndexPath &from, const IndexPath &to)
{
    // Only the model needs the new order. If the collection at row 2 is remembered here and moves
    // to row 0, rowOf simply finds it at 0.
    model().changeCustomCollectionOrderFromLocation(from.row(), to.row());
}

void CollectionsAssignViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    const int row = indexPath.row();
    // While the list is edited or a title is typed, a tap means renaming, not assigning. A tap on
    // the unsaved new row is ignored, as there is nothing to rename yet. The first rename takes
    // the table out of its editing state, while the cloud hold stays until doneAction or
    // saveIfChanged.
    if (table->isEditing() || m_addMode || m_editMode) {
        if (row >= collectionCount())
            return;
        if (!m_addMode && !m_editMode)
            table->setEditing(false, true);
        editIndex(row);
        return;
    }
    assignRow(row);
}

void CollectionsAssignViewController::assignRow(int row)
{
    LocationsList &list = model();
    const Collection collection = collectionAtRow(row);
    if (!collection)
        return;
    switch (mode()) {
    case Mode::Manage:
        return;
    case Mode::AssignOne:
        if (list.isBookmark(m_webcamTravelID, row))
            list.removeBookmark(m_webcamTravelID, row, true);
        else
            list.assignBookmark(m_webcamTravelID, row, true);
        break;
    case Mode::AssignSeveral:
        // removeAll tests and clears in one step: a count above zero means the collection was
        // switched on here, so the webcams are taken out again; zero switches it on. The loops
        // pass false as the last argument, and a single save follows for the whole batch.
        if (m_activatedCollections.removeAll(collection) > 0) {
            for (const QString &id : std::as_const(m_webcamTravelIDs))
                list.removeBookmark(id, row, false);
        } else {
            m_activatedCollections.append(collection);
            for (const QString &id : std::as_const(m_webcamTravelIDs))
                list.assignBookmark(id, row, false);
        }
        list.saveCustomCollections();
        break;
    }
    // Redraws the row so that its check mark and its count follow the model.
    m_tableView->reloadRowsAtIndexPaths({IndexPath(row, 0)}, TableView::RowAnimationFade);
}

// ---- Footer

QWidget *CollectionsAssignViewController::viewForFooterInSection(TableView *table, int)
{
    // Must agree with heightForFooterInSection, which gives 0 in the same two modes.
    if (m_addMode || m_editMode)
        return nullptr;
    const int width = table->width();
    auto *footer = new QWidget;
    footer->resize(width, int(kFooterHeight));
    // For a table 320 wide each button is 120 wide: Add covers 20 to 140 and Edit 175 to 295.
    const int buttonWidth = width / 2 - 40;

    m_addButton = roundedButton(Bundle::localizedString("TwitterAddType"_tk), footer);
    m_addButton->setGeometry(20, 15, buttonWidth, 40);
    connect(m_addButton, &QPushButton::clicked, this, [this] { addAction(); });

    const bool editing = table->isEditing();
    // Title and action are fixed when the footer is built, so switching between Edit and Done
    // takes a new footer. That is why editAction and doneAction schedule a reload.
    m_editButton = roundedButton(Bundle::localizedString(editing ? "Done"_tk : "Edit"_tk), footer);
    m_editButton->setGeometry(width / 2 + 15, 15, buttonWidth, 40);
    if (editing) {
        connect(m_editButton, &QPushButton::clicked, this, [this] { doneAction(); });
    } else {
        connect(m_editButton, &QPushButton::clicked, this, [this] { editAction(); });
        // With no collections there is nothing to edit, so the button is disabled until one
        // exists.
        m_editButton->setEnabled(collectionCount() > 0);
    }
    m_footerView = footer;
    return footer;
}

qreal CollectionsAssignViewController::heightForFooterInSection(TableView *, int)
{
    return m_addMode || m_editMode ? 0 : kFooterHeight;
}

void CollectionsAssignViewController::hideFooter()
{
    // Takes the footer off the screen at once without reloading the table, whose typed row would
    // be rebuilt by a reload. reloadTableViewForFooterUpdate brings it back after typing.
    if (m_footerView)
        m_footerView->hide();
}

void CollectionsAssignViewController::reloadTableViewForFooterUpdate()
{
    if (m_footerView)
        m_footerView->show();
    if (m_tableView)
        m_tableView->reloadData();
}

// ---- Adding, editing the list and renaming

void CollectionsAssignViewController::addAction()
{
    if (m_addMode)
        return;
    // The flag is set before the insertion, because the table's row count must already include the
    // new row. With 3 collections the inserted index is 3, and its cell then asks for the keyboard
    // itself.
    m_addMode = true;
    m_tableView->insertRowsAtIndexPaths({IndexPath(collectionCount(), 0)}, TableView::RowAnimationFade);
    hideFooter();
}

void CollectionsAssignViewController::editAction()
{
    // The hold starts before the list can change and is kept after this method returns; doneAction
    // or saveIfChanged ends it.
    m_cloudBlock.hold();
    m_tableView->setEditing(true, true);
    DelayedCall::perform(this, kFooterRefreshDelay, [this] { reloadTableViewForFooterUpdate(); });
}

void CollectionsAssignViewController::doneAction()
{
    if (CollectionTableViewCell *cell = cellAtRow(editingRowIndex()))
        cell->textField()->setEnabled(false);
    m_cloudBlock.release();
    model().saveCustomCollections();
    // The save above has written the renames too, so leaving the screen afterwards needs no second
    // one.
    m_titlesChanged = false;
    m_tableView->setEditing(false, true);
    DelayedCall::perform(this, kFooterRefreshDelay, [this] { reloadTableViewForFooterUpdate(); });
}

void CollectionsAssignViewController::editIndex(int row)
{
    if (row < 0 || row >= collectionCount())
        return;
    const Collection collection = collectionAtRow(row);
    if (!m_editMode) {
        m_editMode = true;
        // Set before startTyping, because a cell built for this row and scrollToTypedRow both look
        // the collection up here.
        m_editingCollection = collection;
        hideFooter();
        startTyping(row);
        return;
    }
    if (collection == m_editingCollection)
        return;
    // The text typed so far is the old collection's, whenever its field reports the end of editing;
    // that report no longer ends the renaming, which goes on in the new row.
    if (CollectionTableViewCell *old = cellAtRow(editingRowIndex())) {
        // The old cell is found through m_editingCollection, so the lookup has to come before the
        // exchange. The title is stored directly, since textFieldDidEndEditing may be blocked by
        // the keyboard flag; a later report of the same text changes nothing.
        const Collection previous = std::exchange(m_editingCollection, collection);
        storeTitle(previous, old->textField()->text());
        old->textField()->setEnabled(false);
    }
    // Also covers an old row that is out of view and has no cell, where the exchange above didn't
    // run.
    m_editingCollection = collection;
    m_tableView->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionMiddle, true);
    startTyping(row);
}

void CollectionsAssignViewController::startTyping(int row)
{
    CollectionTableViewCell *cell = cellAtRow(row);
    if (!cell) {
        // Out of view: the row's new cell enables its field and takes the keyboard.
        m_tableView->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionMiddle, false);
        m_tableView->reloadRowsAtIndexPaths({IndexPath(row, 0)}, TableView::RowAnimationNone);
        return;
    }
    cell->textField()->setEnabled(true);
    cell->textField()->becomeFirstResponder();
}

void CollectionsAssignViewController::storeTitle(const Collection &collection, const QString &text)
{
    LocationsList &list = model();
    // The row is looked up now because it may have changed since typing began. It must be tested
    // first: a null collection gives -1, which keeps title() below from being called on a null
    // pointer.
    const int row = rowOf(collection);
    // An empty title would make a filter on this collection invalid at the next start.
    if (row < 0 || text.isEmpty() || text == collection->title())
        return;
    if (list.changeTitle(text, row))
        m_titlesChanged = true;
}

void CollectionsAssignViewController::finishAdding(const QString &text)
{
    // Clearing the flag first takes the unsaved row out of the count and makes a repeated
    // end-of-editing report harmless. The index is taken before the model grows: with 3
    // collections it is 3. If creation succeeds there are 4 collections, so row 3 stays and is
    // reloaded; with an empty text or a failure there are still 3, so row 3 is removed.
    m_addMode = false;
    const IndexPath newRow(collectionCount(), 0);
    if (!text.isEmpty() && model().createNewCustomCollectionWithTitle(text) >= 0)
        m_tableView->reloadRowsAtIndexPaths({newRow}, TableView::RowAnimationFade);
    else
        m_tableView->deleteRowsAtIndexPaths({newRow}, TableView::RowAnimationBottom);
}

void CollectionsAssignViewController::textFieldDidEndEditing(TextField *field)
{
    // While the keyboard slides in and the table scrolls to the typed row, a field can lose the
    // focus without the user having finished. Such reports are ignored until
    // unblockScrollResignAction runs.
    if (m_blockScrollResignAction)
        return;
    CollectionTableViewCell *cell = nullptr;
    // The field need not be a direct child of the cell, so the search climbs the parents until it
    // meets one.
    for (QObject *up = field->parent(); up && !cell; up = up->parent())
        cell = qobject_cast<CollectionTableViewCell *>(up);
    if (!cell)
        return;
    if (const Collection collection = cell->collection()) {
        if (m_editMode) {
            storeTitle(collection, field->text());
            if (collection == m_editingCollection)
                finishRenaming(field);
        }
    } else if (m_addMode && m_tableView && m_tableView->indexPathForCell(cell).row() == collectionCount()) {
        // A null collection alone doesn't prove this is the new row, since a cell also returns
        // null once its collection is gone. Hence the test that the cell stands one past the last
        // collection.
        field->setEnabled(false);
        finishAdding(field->text());
    }
}

// The row being renamed was left (Return, or the keyboard went): the footer's buttons come back.
void CollectionsAssignViewController::finishRenaming(TextField *field)
{
    // Both are cleared before the reload is scheduled, because viewForFooterInSection returns no
    // footer while m_editMode is set.
    m_editMode = false;
    m_editingCollection.reset();
    field->setEnabled(false);
    DelayedCall::perform(this, kFooterRefreshDelay, [this] { reloadTableViewForFooterUpdate(); });
}

bool CollectionsAssignViewController::textFieldShouldReturn(TextField *field)
{
    // Giving up the keyboard is all that Return does; the text is then stored by
    // textFieldDidEndEditing.
    field->resignFirstResponder();
    return true;
}

// ---- Keyboard

void CollectionsAssignViewController::keyboardWillShow(const Notification &notification)
{
    if (isTopScreen() && m_tableView) {
        const QVariantMap info = notification.object.toMap();
        const QRect keyboard = info.value(Keyboard::FrameEndUserInfoKey).toRect();
        const double seconds = info.value(Keyboard::AnimationDurationUserInfoKey).toDouble();
        QWidget *window = m_tableView->window();
        const int tableBottom = m_tableView->mapTo(window, QPoint(0, m_tableView->height())).y();
        // The inset is the part of the table the keyboard covers, not the full keyboard height.
        // With a window 640 high, the table's bottom at 600 and a keyboard of 216, it is 600 - 640
        // + 216 = 176. A table ending above the keyboard gives a negative value, raised to 0.
        const qreal inset = qMax(0, tableBottom - window->height() + keyboard.height());
        // Set before the animation starts and cleared 0.5 seconds after it completes, so that the
        // scrolling around it is covered as well.
        m_blockScrollResignAction = true;
        animateBottomInset(inset, seconds, [this] {
            DelayedCall::perform(this, kUnblockDelay, [this] { unblockScrollResignAction(); },
                                 QStringLiteral("unblockScrollResignAction"));
        });
    }
    scrollToTypedRow();
}

void CollectionsAssignViewController::keyboardWillHide(const Notification &notification)
{
    if (!isTopScreen() || !m_tableView)
        return;
    const double seconds = notification.object.toMap().value(Keyboard::AnimationDurationUserInfoKey).toDouble();
    animateBottomInset(0, seconds, [this] {
        // Typing may have started again in another row while the inset was shrinking; the footer
        // then stays away.
        if (m_addMode || m_editMode)
            return;
        if (m_footerView)
            m_footerView->show();
        DelayedCall::perform(this, kFooterRefreshDelay, [this] { reloadTableViewForFooterUpdate(); });
    });
}

void CollectionsAssignViewController::scrollToTypedRow()
{
    int row = -1;
    if (m_addMode)
        row = collectionCount();
    else if (m_editMode)
        row = editingRowIndex();
    // The row is checked against the table's own count, as the table may not have taken in a new
    // row yet; -1 means that nothing is being typed.
    if (row >= 0 && m_tableView && row < m_tableView->numberOfRowsInSection(0))
        m_tableView->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionMiddle, true);
}

void CollectionsAssignViewController::animateBottomInset(qreal inset, double seconds,
                                                         const std::function<void()> &completion)
{
    // The starting inset is read once, so an animation begun halfway through another continues
    // from where the table stands. From 176 to 0, a progress of 0.25 gives 132.
    const qreal from = m_tableView->contentInset().bottom();
    QPointer<TableView> table(m_tableView);
    Animator::drive(
        this, seconds,
        [table, from, inset](qreal progress) {
            if (table)
                table->setContentInset(QMarginsF(0, 0, 0, from + (inset - from) * progress));
        },
        completion);
}
