/*
 * Runs the form for adding or editing a webcam, working on a copy so that the stored record stays
 * as it was until the addresses have passed their check. Typed text goes from the field through
 * textDidChangeInTextField into the copy, and the cell's key tells which property it belongs to.
 * Done checks the addresses' length, asks the keyring, then starts the address check, whose answer
 * ends in finishValidation, where the copy's values reach the stored record. Cancel leaves out
 * that last step. The active and accept flags decide whether a late answer still counts.
 */
#include "EditManualViewController.h"

#include <QLabel>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Details/EditManualFields.h"
#include "Details/EditManualKeyboardBar.h"
#include "Details/EditManualKeyringCheck.h"
#include "Details/EditManualPositionRow.h"
#include "Details/EditManualTypeHeader.h"
#include "Details/EditManualTextFieldCell.h"
#include "Details/EditManualViewControllerDelegate.h"
#include "Details/MapInternalNearbyViewController.h"
#include "Details/WebcamAddressCheck.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "UI/AlertView.h"
#include "UI/Device.h"
#include "UI/Keyboard.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Switch.h"
#include "UI/Toolbar.h"

namespace {

using Fields = EditManualFields;
// Room under the title row for the line that says why Done is disabled.
constexpr int kDoneHintHeight = 36;

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

} // namespace

EditManualViewController::EditManualViewController(QObject *parent)
    : ZRViewController(parent)
{}

EditManualViewController::~EditManualViewController()
{
    // The observers and the delayed calls hold a bare pointer to this editor and would otherwise
    // run on a destroyed object.
    NotificationCenter::defaultCenter().removeObserver(this);
    DelayedCall::cancelPreviousPerformRequests(this);
}

// ---- Preparing

void EditManualViewController::prepare(const QString &title, const std::shared_ptr<WebcamElement> &working,
                                       const std::shared_ptr<WebcamElement> &stored)
{
    setHidesBottomBarWhenPushed(true);
    // Clears what an earlier use of the editor left behind. A caller that wants to be told of the
    // end has to set the delegate after this call.
    m_delegate = nullptr;
    m_acceptWarnings = false;
    m_authenticationEnabled = false;
    navigationItem()->setHidesBackButton(true);
    // The buttons are made once and kept, so preparing the editor again reuses them.
    if (!m_doneButton) {
        m_doneButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), 0, this,
                                                         [this] { saveAction(); });
        m_doneButton->setParent(this);
        m_cancelButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ButtonMapsNearbyCancel"_tk), 0,
                                                           this, [this] { dismissAction(); });
        m_cancelButton->setParent(this);
    }
    navigationItem()->setRightBarButtonItem(m_doneButton);
    navigationItem()->setLeftBarButtonItem(m_cancelButton);
    setNavigationBarTitle(title);
    // Loads the view now, since loadView makes the camera-type switch that is set at the end of
    // this method.
    view();
    // Edits go to the working copy; the stored record takes its values when the check has
    // succeeded.
    m_locationElement = working;
    m_finalLocationElement = stored;
    m_webcamType = working ? working->webcamType() : 0;
    m_manualLocation = working && working->type().value_or(-1) == WebcamSourceManual;
    if (m_segmentedControl)
        m_segmentedControl->setSelectedSegmentIndex(m_webcamType);
}

void EditManualViewController::initLocation(const std::shared_ptr<WebcamElement> &webcam)
{
    if (!webcam)
        return;
    // The editor shows and changes the login: the record reads it now, if nothing has yet.
    webcam->readLogin();
    // The login was read before this copy is made, so the copy has it too and can be compared with
    // the stored one on saving.
    prepare(Bundle::localizedString("EditWebcamTitle"_tk), WebcamElement::initNewWithCopy(*webcam), webcam);
    // Has to follow prepare, which switches authentication off. A user name or a password alone is
    // enough to show the login rows.
    m_authenticationEnabled = !m_locationElement->user().isEmpty() || !m_locationElement->password().isEmpty();
}

void EditManualViewController::loadView()
{
    const QSize size = Device::currentDevice().isPad() ? QSize(540, 576) : QSize(320, 416);
    auto *table = TableView::screenTable(TableView::StyleGrouped, size, this, this);
    table->setSectionHeaderHeight(10);
    table->setSectionFooterHeight(10);
    m_tableView = table;

    m_segmentedControl = new SFSegmentedControl(
        {new ZRSegmentedLabel(Bundle::localizedString("EditManualWebcamTypeGeneric"_tk)),
         new ZRSegmentedLabel(Bundle::localizedString("EditManualWebcamTypeAxis"_tk))});
    auto *header = new EditManualTypeHeader(m_segmentedControl);
    header->setGeometry(0, 0, size.width(), 50);
    connect(m_segmentedControl, &SFSegmentedControl::valueChanged, this, [this] { handleSegmentControlChange(); });
    table->setTableHeaderView(header);
    setView(table);

    // The editor becomes active in viewWillAppear; until then an answer of the address check is
    // ignored.
    m_isActive = false;
    EditManualKeyboardBar(*this).build(table, size.width());
}

// ---- Appearing

void EditManualViewController::viewWillAppear(bool animated)
{
    ZRViewController::viewWillAppear(animated);
    m_isActive = true;
    // Brings the button and the rows in line with the working copy, which may have been prepared
    // since the view was last shown.
    enableDoneButton();
    if (m_segmentedControl)
        m_segmentedControl->setSelectedSegmentIndex(m_webcamType);
    if (m_tableView)
        m_tableView->reloadData();
}

void EditManualViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (appDelegate())
        appDelegate()->logEvent(QStringLiteral("ManualCam"));
    m_blockScrollResignAction = false;
    m_blockChangeInset = false;
    EditManualKeyboardBar(*this).observeKeyboard();
}

void EditManualViewController::viewWillDisappear(bool animated)
{
    // Showing is no longer followed from here, but hiding is until viewDidDisappear, so the hide
    // that the end of editing causes still reaches the editor.
    NotificationCenter::defaultCenter().removeObserver(this, Keyboard::WillShowNotification);
    if (isViewLoaded())
        Keyboard::shared().endEditing(view(), true);
    ZRViewController::viewWillDisappear(animated);
}

void EditManualViewController::viewDidDisappear(bool animated)
{
    NotificationCenter::defaultCenter().removeObserver(this, Keyboard::WillHideNotification);
    ZRViewController::viewDidDisappear(animated);
}

bool EditManualViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // A pad may turn freely; other devices stay in the orientation the app delegate holds.
    if (Device::currentDevice().isPad())
        return true;
    return appDelegate() ? int(orientation) == appDelegate()->appOrientation()
                         : ZRViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void EditManualViewController::enableDoneButton()
{
    if (!m_doneButton)
        return;
    const bool hasTitle = m_locationElement && !m_locationElement->title().isEmpty();
    const bool hasUrl = m_locationElement && !m_locationElement->url().isEmpty();
    // A title is needed in either case, an address when adding or when the webcam is a
    // user-defined one. doneHint tests the same conditions to explain a disabled button, so both
    // have to change together.
    const bool needsUrl = isAddScreen() || m_manualLocation;
    m_doneButton->setEnabled(hasTitle && (!needsUrl || hasUrl));
    // The label exists once the table has asked for the footer of the title section.
    if (m_doneHint)
        m_doneHint->setText(doneHint());
}

QString EditManualViewController::doneHint() const
{
    const bool missingTitle = !m_locationElement || m_locationElement->title().isEmpty();
    // A missing copy counts as missing both texts, in step with the button being disabled then.
    const bool missingUrl = (isAddScreen() || m_manualLocation) && (!m_locationElement || m_locationElement->url().isEmpty());
    if (missingTitle && missingUrl)
        return Bundle::localizedString("EditManualDoneNeedsTitleAndAddress"_tk);
    if (missingTitle)
        return Bundle::localizedString("EditManualDoneNeedsTitle"_tk);
    if (missingUrl)
        return Bundle::localizedString("EditManualDoneNeedsAddress"_tk);
    return {};
}

// ---- Rows

int EditManualViewController::numberOfSectionsInTableView(TableView *)
{
    // A webcam that is not user-defined has just its title to edit. Code that reaches for a later
    // section therefore has to check for this first, as authenticationSwitch and reloadPositionRow
    // do.
    return m_manualLocation ? 4 : 1;
}

int EditManualViewController::numberOfRowsInSection(TableView *, int section)
{
    switch (section) {
    case SectionTitle:
        return 1;
    case SectionAddress:
        // An Axis camera has a single base address from which still and live address are made, so
        // it needs one row less. The count has to agree with the keys that Fields::keyAt gives for
        // these rows.
        return isAxis() ? 2 : 3;
    case SectionAuthentication:
        // The switch row is there in both states; the user name and the password follow it as rows
        // 1 and 2 while authentication is on. activateAuthentication inserts and deletes just
        // these two.
        return m_authenticationEnabled ? 3 : 1;
    case SectionPosition:
        return 1;
    }
    return 0;
}

QString EditManualViewController::titleForHeaderInSection(TableView *, int section)
{
    if (!m_manualLocation)
        return {};
    if (section == SectionAddress)
        return Bundle::localizedString("EditManualURLHeader"_tk);
    if (section == SectionAuthentication)
        return Bundle::localizedString("EditManualAuthenticationHeader"_tk);
    return {};
}

qreal EditManualViewController::heightForHeaderInSection(TableView *table, int section)
{
    // Sections without a title get a fixed gap of 10, the others the height their text needs.
    return titleForHeaderInSection(table, section).isEmpty() ? 10 : AutomaticDimension;
}

qreal EditManualViewController::heightForFooterInSection(TableView *, int section)
{
    return section == SectionTitle ? kDoneHintHeight : 10;
}

QWidget *EditManualViewController::viewForFooterInSection(TableView *, int section)
{
    if (section != SectionTitle)
        return nullptr;
    // The table owns its section views and makes them again as it needs them.
    auto *hint = new QLabel;
    hint->setObjectName(QStringLiteral("DoneHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    hint->setContentsMargins(20, 4, 20, 0);
    QFont font = hint->font();
    font.setPixelSize(13);
    hint->setFont(font);
    hint->setStyleSheet(QStringLiteral("color: rgb(76, 86, 108);"));
    // Kept so that enableDoneButton can change the text in place while the user types, without a
    // reload of the table.
    m_doneHint = hint;
    hint->setText(doneHint());
    return hint;
}

TableViewCell *EditManualViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // The login section mixes cells: row 0 holds the switch, while rows 1 and 2 fall through to
    // the text cells below.
    if (indexPath.section() == SectionAuthentication && indexPath.row() == 0)
        return switchCell(table);
    if (indexPath.section() == SectionPosition)
        return positionCell(table);
    return textCell(table, indexPath);
}

TableViewCell *EditManualViewController::switchCell(TableView *table)
{
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QString::fromLatin1(kSwitchCellIdentifier));
    if (!cell) {
        cell = new TableViewCell(TableViewCell::StyleValue1, QString::fromLatin1(kSwitchCellIdentifier));
        cell->setSelectionStyle(TableViewCell::SelectionStyleNone);
        auto *toggle = new Switch;
        toggle->resize(toggle->sizeHint());
        // Connected where the cell is made, because a reused cell keeps its connection and a
        // second one would report a change twice.
        connect(toggle, &Switch::valueChanged, this, [this](bool on) { activateAuthentication(on); });
        cell->setAccessoryView(toggle);
    }
    cell->textLabel()->setText(QStringLiteral("  %1").arg(Bundle::localizedString("EditManualAuthenticationSwitch"_tk)));
    cell->detailTextLabel()->clear();
    if (auto *toggle = qobject_cast<Switch *>(cell->accessoryView()))
        // The switch shows whether the rows show: a user name still in the copy after switching
        // off would otherwise turn it on again while the rows stay hidden.
        toggle->setOn(m_authenticationEnabled);
    return cell;
}

TableViewCell *EditManualViewController::positionCell(TableView *table)
{
    return EditManualPositionRow::cell(table, positionDetail());
}

TableViewCell *EditManualViewController::textCell(TableView *table, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<EditManualTextFieldCell *>(
        table->dequeueReusableCellWithIdentifier(QString::fromLatin1(kTextCellIdentifier)));
    if (!cell) {
        cell = new EditManualTextFieldCell(QString::fromLatin1(kTextCellIdentifier));
        TextField *field = cell->textField();
        field->setReturnKeyType(TextField::ReturnKeyType::Done);
        // Captures the field and not a key: the cell may serve another row later, and the key is
        // read from it when the text changes.
        connect(field, &TextField::editingChanged, this, [this, field] { textFieldDidChange(field); });
    }
    // Set anew for each use of the cell, as prepareForReuse cleared the key and the row may mean
    // another field after the camera type changed.
    const QString key = Fields::keyAt(indexPath, isAxis());
    TextField *field = cell->textField();
    field->setDelegate(this);
    field->setInputAccessoryView(m_keyboardToolbar);
    Fields::dressCell(*cell, key, shownText(key));
    return cell;
}

QString EditManualViewController::positionText(double latitude, double longitude)
{
    return EditManualPositionRow::positionText(latitude, longitude);
}

QString EditManualViewController::positionDetail() const
{
    return EditManualPositionRow::detail(m_locationElement.get());
}

void EditManualViewController::reloadPositionRow()
{
    // The table is asked for its sections as well, since it may not have been reloaded since the
    // webcam became a user-defined one, and the row would not exist there yet.
    if (m_tableView && m_manualLocation && m_tableView->numberOfSections() > SectionPosition)
        m_tableView->reloadRowsAtIndexPaths({IndexPath(0, SectionPosition)}, TableView::RowAnimationNone);
}

QString EditManualViewController::shownText(const QString &key) const
{
    return Fields::shownText(*m_locationElement, key);
}

EditManualTextFieldCell *EditManualViewController::textCellAt(const IndexPath &indexPath) const
{
    // Checked against what the table holds now, so a row that is hidden, such as the password with
    // authentication off, gives null and not a scroll to a missing row. The scroll then brings the
    // row in before its cell is asked for.
    if (!m_tableView || indexPath.section() >= m_tableView->numberOfSections()
        || indexPath.row() >= m_tableView->numberOfRowsInSection(indexPath.section()))
        return nullptr;
    m_tableView->scrollToRowAtIndexPath(indexPath, TableView::ScrollPositionNone, false);
    return qobject_cast<EditManualTextFieldCell *>(m_tableView->cellForRowAtIndexPath(indexPath));
}

Switch *EditManualViewController::authenticationSwitch() const
{
    if (!m_tableView || !m_manualLocation)
        return nullptr;
    m_tableView->scrollToRowAtIndexPath(IndexPath(0, SectionAuthentication), TableView::ScrollPositionNone, false);
    TableViewCell *cell = m_tableView->cellForRowAtIndexPath(IndexPath(0, SectionAuthentication));
    return cell ? qobject_cast<Switch *>(cell->accessoryView()) : nullptr;
}

void EditManualViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section() != SectionPosition || !m_locationElement)
        return;
    const auto point = EditManualPositionRow::pickerStart(*m_locationElement);
    // Without a position from the camera, the device or an earlier pick, the picker starts at
    // latitude 0 and longitude 0.
    ViewController *picker = ProgramScreens::makePositionPicker(this, point ? point->latitude : 0, point ? point->longitude : 0);
    if (!picker)
        return;
    if (NavigationController *navigation = navigationController()) {
        // Once pushed, the picker deletes itself when it has closed. Without a navigation
        // controller it cannot be shown and is deleted right here.
        connect(picker, &ViewController::closed, picker, &QObject::deleteLater);
        navigation->pushViewController(picker, true);
    } else {
        delete picker;
    }
}

void EditManualViewController::scrollViewWillBeginDragging(ScrollView *)
{
    // A drag puts the keyboard away. The flag holds this back for half a second after the keyboard
    // changes or the bar moves to another field, when the table scrolls by itself.
    if (!m_blockScrollResignAction && isViewLoaded())
        Keyboard::shared().endEditing(view(), true);
}

// ---- Editing

void EditManualViewController::textFieldDidBeginEditing(TextField *field)
{
    auto *cell = qobject_cast<EditManualTextFieldCell *>(field->parentWidget() ? field->parentWidget()->parentWidget()
                                                                                 : nullptr);
    const QString key = cell ? cell->key() : QString();
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Kept for the keyboard bar, which finds the current row from it for Previous, Next and the
    // scroll above the keyboard.
    m_currentFirstResponder = field;
    EditManualKeyboardBar(*this).enableFor(key);
    // An empty address starts with the scheme, so that the user types on from there; if nothing
    // follows, the end of editing takes it out again. The interval is shown as a bare number, with
    // 0 for a missing one.
    if (Fields::isAddressKey(key) && field->text().isEmpty())
        field->setText(Fields::kBareScheme);
    else if (key == Fields::kIntervalKey)
        field->setText(QString::number(m_locationElement->updateInterval().value_or(0)));
}

void EditManualViewController::textFieldDidEndEditing(TextField *field)
{
    // Storing comes first, because the text shown afterwards is read back from the working copy.
    textDidChangeInTextField(field, false);
    // The field shows what was stored, as a reload of its row would.
    auto *cell = qobject_cast<EditManualTextFieldCell *>(field->parentWidget() ? field->parentWidget()->parentWidget()
                                                                                 : nullptr);
    if (cell && m_locationElement) {
        field->setText(shownText(cell->key()));
        field->setCursorPosition(0);
    }
    // When another field has already begun editing, the pointer belongs to that one and must stay.
    if (m_currentFirstResponder == field)
        m_currentFirstResponder = nullptr;
}

bool EditManualViewController::textFieldShouldReturn(TextField *field)
{
    // Return just gives up the focus; the text is stored by textFieldDidEndEditing, as on any
    // other way out of the field.
    field->resignFirstResponder();
    return true;
}

void EditManualViewController::textFieldDidChange(TextField *field)
{
    textDidChangeInTextField(field, true);
}

void EditManualViewController::textDidChangeInTextField(TextField *field, bool editing)
{
    // Runs for each change while typing, with editing true, and once more at the end with false.
    // Corrections that would get in the way of typing wait for that last call.
    auto *cell = qobject_cast<EditManualTextFieldCell *>(field->parentWidget() ? field->parentWidget()->parentWidget()
                                                                                 : nullptr);
    if (!cell || !m_locationElement)
        return;
    const QString key = cell->key();
    QString text = field->text();
    if (Fields::isAddressKey(key)) {
        text = Fields::cleanedAddress(text, !editing);
        if (text != field->text())
            field->setText(text);
    } else if (key == Fields::kIntervalKey && !editing && (text == QLatin1String("0") || text.isEmpty())) {
        // An interval left empty or at "0" becomes the default, but not before editing ends;
        // otherwise the user could not clear the field to type another number.
        text = QString::number(kDefaultUpdateInterval);
        field->setText(text);
    }
    // The record takes a login out of a typed address; the form then shows it in its own fields.
    const bool broughtLogin = Fields::store(*m_locationElement, key, text);
    // Waits for the end of editing, because showing the login inserts or reloads rows of the table
    // the user is typing in.
    if (broughtLogin && !editing)
        showLoginFields();
    enableDoneButton();
}

void EditManualViewController::showLoginFields()
{
    const QList<IndexPath> loginRows{IndexPath(1, SectionAuthentication), IndexPath(2, SectionAuthentication)};
    // With authentication off, switching it on inserts both rows, and they are filled from the
    // copy as they are made. With it on, the rows are there already and have to be reloaded to
    // show the new login.
    if (!m_authenticationEnabled) {
        activateAuthentication(true);
    } else if (m_tableView) {
        m_tableView->reloadRowsAtIndexPaths(loginRows, TableView::RowAnimationNone);
    }
    // The switch row is reloaded last, so that its switch shows the state just set by code and not
    // by a tap.
    if (m_tableView)
        m_tableView->reloadRowsAtIndexPaths({IndexPath(0, SectionAuthentication)}, TableView::RowAnimationNone);
}

void EditManualViewController::handleSegmentControlChange()
{
    // No selected segment, given as a negative index, counts as the first type. The reload then
    // changes the rows of the address section to suit.
    if (m_segmentedControl)
        m_webcamType = qMax(0, m_segmentedControl->selectedSegmentIndex());
    if (m_tableView)
        m_tableView->reloadData();
}

void EditManualViewController::activateAuthentication(bool on)
{
    // The switch's own state, not a flip: a repeated call must not insert the rows twice.
    if (on == m_authenticationEnabled)
        return;
    // Set before the table updates, because numberOfRowsInSection answers from this flag: going
    // on, the section must report 3 rows, not 1, by the time the two inserted ones are counted.
    m_authenticationEnabled = on;
    EditManualKeyboardBar(*this).updateNextForAuthentication();
    if (!m_tableView)
        return;
    const QList<IndexPath> rows{IndexPath(1, SectionAuthentication), IndexPath(2, SectionAuthentication)};
    m_tableView->beginUpdates();
    if (m_authenticationEnabled)
        m_tableView->insertRowsAtIndexPaths(rows, TableView::RowAnimationFade);
    else
        m_tableView->deleteRowsAtIndexPaths(rows, TableView::RowAnimationFade);
    m_tableView->endUpdates();
}

// ---- Previous and Next

void EditManualViewController::gotoPrevTextfield()
{
    EditManualKeyboardBar(*this).goToPrevious();
}

void EditManualViewController::gotoNextTextfield()
{
    EditManualKeyboardBar(*this).goToNext();
}

void EditManualViewController::scrollToTextField(const IndexPath &indexPath)
{
    EditManualKeyboardBar(*this).scrollToField(indexPath);
}

void EditManualViewController::unblockScrollResignAction()
{
    m_blockScrollResignAction = false;
}

// ---- Position

void EditManualViewController::setNearbyPosition(const QString &position)
{
    const std::shared_ptr<WebcamElement> copy = m_locationElement;
    // The place name may arrive after this editor is gone or has been prepared for another webcam.
    // The guarded pointer covers the first case, the comparison of the copies the second; the copy
    // itself is kept alive by the callback.
    const QPointer<EditManualViewController> editor(this);
    EditManualPositionRow::takePick(position, copy, m_storedRecord, [copy, editor] {
        if (editor && editor->m_locationElement == copy)
            editor->reloadPositionRow();
    });
}

QString EditManualViewController::placeText(const QList<Placemark> &placemarks)
{
    return EditManualPositionRow::placeText(placemarks);
}

// ---- Saving

void EditManualViewController::saveAction()
{
    // Ending the edit runs textFieldDidEndEditing, which cleans and stores the last text before
    // the checks below read it.
    if (!m_blockScrollResignAction && isViewLoaded())
        Keyboard::shared().endEditing(view(), true);
    if (!m_locationElement)
        return;
    const QString url = m_locationElement->url();
    const QString live = m_locationElement->liveurl();
    if (url.size() <= 7 || (!live.isEmpty() && live.size() <= 7)) {
        validationFinished(false, Bundle::localizedString("InvalidWebcamURLDescription"_tk));
        return;
    }
    // The login is dropped here and not when the switch goes off, so switching back on before Done
    // still shows what was typed. It also has to happen before the keyring is asked, which then
    // has no login to judge.
    if (!m_authenticationEnabled) {
        m_locationElement->setUser(QString());
        m_locationElement->setPassword(QString());
    }
    if (!EditManualKeyringCheck::takesTheLogin(*m_locationElement, m_finalLocationElement.get(), isAddScreen(), this))
        return;
    if (appDelegate())
        appDelegate()->showHUD(Bundle::localizedString("EditManualValidation"_tk), true);
    // Lets the answer of this check through; dismissAction clears it, and so does finishValidation
    // once an answer has been handled.
    m_acceptWarnings = true;
    // The check and its connections are made on the first Done and reused, so trying again after a
    // failure does not report a result twice.
    if (!m_addressCheck) {
        m_addressCheck = new WebcamAddressCheck(nullptr, this);
        connect(m_addressCheck, &WebcamAddressCheck::imageTestStarted, this, [] {
            if (appDelegate())
                appDelegate()->showHUD(Bundle::localizedString("EditManualValidationImage"_tk), true);
        });
        connect(m_addressCheck, &WebcamAddressCheck::finished, this, [this](bool success, const QString &text) {
            // An answer that comes after Cancel or after the editor has finished must neither save
            // nor show an alert.
            if (!m_acceptWarnings || !m_isActive)
                return;
            if (appDelegate())
                appDelegate()->removeHUD();
            validationFinished(success, text);
        });
    }
    // The HUD shows before the first request goes out.
    QTimer::singleShot(100, this, [this] {
        // Tested again, because Cancel can be tapped within these 100 milliseconds. With the
        // editor as its context, the timer does not fire once the editor is destroyed.
        if (m_acceptWarnings && m_isActive)
            m_addressCheck->start(m_locationElement);
    });
}

void EditManualViewController::validationFinished(bool success, const QString &failureText)
{
    m_failureText = failureText;
    finishValidation(success);
}

void EditManualViewController::finishValidation(bool success)
{
    m_acceptWarnings = false;
    if (!success) {
        // A failure without a text of its own gets the general message. The editor stays open with
        // the working copy unchanged, so the user can correct it and tap Done again.
        showFailureAlert(m_failureText.isEmpty() ? Bundle::localizedString("InvalidWebcamURLDescription"_tk)
                                                 : m_failureText);
        m_failureText.clear();
        return;
    }
    // The values go into the existing record and do not replace the object, so whoever shares it
    // sees the change. This has to come before the bookmarks are saved.
    if (m_finalLocationElement && m_locationElement)
        m_finalLocationElement->takeValuesOf(*m_locationElement);
    setStoredRecord(m_finalLocationElement);
    LocationsList::sharedLocationsList()->saveBookmarks();
    if (appDelegate())
        appDelegate()->setLastBookmarkChangeTimestamp(Clock::secondsSince1970());
    m_isActive = false;
    if (appDelegate())
        appDelegate()->removeHUD();
    // The delegate hears of the result while the editor is still open: true here, false from
    // dismissAction.
    if (EditManualViewControllerDelegate *delegate = m_delegate.get())
        delegate->editManualViewController(this, true);
    closeEditor();
}

void EditManualViewController::showFailureAlert(const QString &message)
{
    AlertView *alert = isAddScreen()
                           ? new AlertView(Bundle::localizedString("InvalidWebcamURLTitle"_tk), message, QString(),
                                           {Bundle::localizedString("Ok"_tk)}, this)
                           : new AlertView(Bundle::localizedString("InvalidWebcamURLTitle"_tk), message,
                                           Bundle::localizedString("Ok"_tk), {}, this);
    alert->show();
}

void EditManualViewController::dismissAction()
{
    m_isActive = false;
    // Both flags fall before the check is cancelled, so an answer that slips in during the cancel
    // is ignored. The edits went into the working copy, so the stored record has nothing to undo.
    m_acceptWarnings = false;
    if (m_addressCheck)
        m_addressCheck->cancel();
    if (LocationsAppDelegate *delegate = appDelegate()) {
        delegate->removeHUD();
        delegate->setAllowRotation(false);
    }
    if (EditManualViewControllerDelegate *delegate = m_delegate.get())
        delegate->editManualViewController(this, false);
    closeEditor();
}

void EditManualViewController::closeEditor()
{
    // Ending the edit may still store a text, but it reaches the working copy and no longer the
    // record.
    if (isViewLoaded())
        Keyboard::shared().endEditing(view(), true);
    // Inside a navigation controller the whole controller is dismissed, not just this screen
    // popped from it.
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}
