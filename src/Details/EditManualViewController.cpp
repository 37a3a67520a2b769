#include "EditManualViewController.h"

#include <QLabel>
#include <QRegularExpression>

#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Details/EditManualTextFieldCell.h"
#include "Details/EditManualViewControllerDelegate.h"
#include "Details/MapInternalNearbyViewController.h"
#include "Details/WebcamAddressCheck.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRSegmentedLabel.h"
#include "Location/Geocoder.h"
#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "Security/Keychain.h"
#include "UI/AlertView.h"
#include "UI/Device.h"
#include "UI/ElidingLabel.h"
#include "UI/Keyboard.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Switch.h"
#include "UI/Toolbar.h"

namespace {

constexpr int kPositionDetailMinimumPixels = 12;
const QString kTitleKey = QStringLiteral("title");
const QString kUrlKey = QStringLiteral("url");
const QString kAxisKey = QStringLiteral("axis");
const QString kIntervalKey = QStringLiteral("updateInterval");
const QString kLiveKey = QStringLiteral("liveurl");
const QString kUserKey = QStringLiteral("user");
const QString kPasswordKey = QStringLiteral("password");
const QString kBareScheme = QStringLiteral("http://");
// "latitude longitude" of the position last chosen on the picker, where the next one starts when
// neither the camera nor the device has a position.
const QString kLastChosenPositionKey = QStringLiteral("EditManualLastChosenPosition");
// Room under the title row for the line that says why Done is disabled.
constexpr int kDoneHintHeight = 36;

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

bool isAddressKey(const QString &key)
{
    return key == kUrlKey || key == kLiveKey || key == kAxisKey;
}

// Typed addresses are compared ignoring case and diacritics.
QString folded(const QString &value)
{
    static const QRegularExpression marks(QStringLiteral("\\p{Mn}"));
    QString plain = value.normalized(QString::NormalizationForm_D);
    plain.remove(marks);
    return plain.toCaseFolded();
}

bool startsWithLoosely(const QString &text, const QString &prefix)
{
    return folded(text).startsWith(folded(prefix));
}

struct RowLook {
    TextKey label;
    std::optional<TextKey> placeholder;
};

RowLook lookOfKey(const QString &key)
{
    if (key == kTitleKey)
        return {"EditManualWebcamTitle"_tk, "EditManualWebcamTitlePlaceholder"_tk};
    if (key == kUrlKey)
        return {"EditManualWebcamStaticURL"_tk, "EditManualWebcamStaticURLPlaceholder"_tk};
    if (key == kAxisKey)
        return {"EditManualWebcamAxisURL"_tk, "EditManualWebcamAxisURLPlaceholder"_tk};
    if (key == kIntervalKey)
        return {"EditManualWebcamUpdateInterval"_tk, std::nullopt};
    if (key == kLiveKey)
        return {"EditManualWebcamVideoURL"_tk, "EditManualWebcamVideoURLPlaceholder"_tk};
    if (key == kUserKey)
        return {"EditManualWebcamUsername"_tk, "EditManualWebcamUsernamePlaceholder"_tk};
    return {"EditManualWebcamPassword"_tk, "EditManualWebcamPasswordPlaceholder"_tk};
}

// The plain view above the table that holds the camera-type switch, 10 points in from each side.
class TypeSwitchHeader final : public QWidget {
public:
    explicit TypeSwitchHeader(SFSegmentedControl *control)
        : m_control(control)
    {
        control->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_control->setGeometry(10, 5, qMax(0, width() - 20), 30);
    }

private:
    SFSegmentedControl *m_control;
};

} // namespace

EditManualViewController::EditManualViewController(QObject *parent)
    : ZRViewController(parent)
{}

EditManualViewController::~EditManualViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    DelayedCall::cancelPreviousPerformRequests(this);
}

// ---- Preparing

void EditManualViewController::prepare(const QString &title, const std::shared_ptr<WebcamElement> &working,
                                       const std::shared_ptr<WebcamElement> &stored)
{
    setHidesBottomBarWhenPushed(true);
    m_delegate = nullptr;
    m_acceptWarnings = false;
    m_authenticationEnabled = false;
    navigationItem()->setHidesBackButton(true);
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
    view();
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
    prepare(Bundle::localizedString("EditWebcamTitle"_tk), WebcamElement::initNewWithCopy(*webcam), webcam);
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
    auto *header = new TypeSwitchHeader(m_segmentedControl);
    header->setGeometry(0, 0, size.width(), 50);
    connect(m_segmentedControl, &SFSegmentedControl::valueChanged, this, [this] { handleSegmentControlChange(); });
    table->setTableHeaderView(header);
    setView(table);

    m_isActive = false;
    m_keyboardToolbar = new Toolbar(table);
    m_keyboardToolbar->hide();
    m_keyboardToolbar->resize(size.width(), 44);
    m_keyboardToolbar->setBarStyle(BarView::BarStyleBlack);
    m_keyboardToolbar->setTranslucent(true);
    m_keyboardToolbar->setBackgroundColor(Qt::darkGray);
    // Fixed English texts, as on the original keyboard bar.
    m_btnPrev = new BarButtonItem(QStringLiteral("Previous"), BarButtonItem::Style::Bordered, this,
                                  [this] { gotoPrevTextfield(); }, this);
    m_btnNext = new BarButtonItem(QStringLiteral("Next"), BarButtonItem::Style::Bordered, this,
                                  [this] { gotoNextTextfield(); }, this);
    m_keyboardToolbar->setItems({m_btnPrev, m_btnNext, new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this)});
}

// ---- Appearing

void EditManualViewController::viewWillAppear(bool animated)
{
    ZRViewController::viewWillAppear(animated);
    m_isActive = true;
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
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, Keyboard::WillShowNotification);
    center.removeObserver(this, Keyboard::WillHideNotification);
    center.addObserver(this, Keyboard::WillShowNotification,
                       [this](const Notification &notification) { keyboardWillShow(notification); });
    center.addObserver(this, Keyboard::WillHideNotification,
                       [this](const Notification &notification) { keyboardWillHide(notification); });
}

void EditManualViewController::viewWillDisappear(bool animated)
{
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
    const bool needsUrl = isAddScreen() || m_manualLocation;
    m_doneButton->setEnabled(hasTitle && (!needsUrl || hasUrl));
    if (m_doneHint)
        m_doneHint->setText(doneHint());
}

QString EditManualViewController::doneHint() const
{
    const bool missingTitle = !m_locationElement || m_locationElement->title().isEmpty();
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
    return m_manualLocation ? 4 : 1;
}

int EditManualViewController::numberOfRowsInSection(TableView *, int section)
{
    switch (section) {
    case SectionTitle:
        return 1;
    case SectionAddress:
        return isAxis() ? 2 : 3;
    case SectionAuthentication:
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
    m_doneHint = hint;
    hint->setText(doneHint());
    return hint;
}

TableViewCell *EditManualViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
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
    TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QString::fromLatin1(kPositionCellIdentifier));
    if (!cell) {
        cell = new TableViewCell(TableViewCell::StyleSubtitle, QString::fromLatin1(kPositionCellIdentifier));
        cell->setSelectionStyle(TableViewCell::SelectionStyleBlue);
        cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    }
    cell->textLabel()->setText(QStringLiteral("  %1").arg(Bundle::localizedString("TitleNearbyTabMap"_tk)));
    cell->detailTextLabel()->setText(positionDetail());
    // A place with its position rather fits smaller than cut.
    if (auto *detail = qobject_cast<ElidingLabel *>(cell->detailTextLabel()))
        detail->setMinimumFontPixelSize(kPositionDetailMinimumPixels);
    return cell;
}

TableViewCell *EditManualViewController::textCell(TableView *table, const IndexPath &indexPath)
{
    auto *cell = qobject_cast<EditManualTextFieldCell *>(
        table->dequeueReusableCellWithIdentifier(QString::fromLatin1(kTextCellIdentifier)));
    if (!cell) {
        cell = new EditManualTextFieldCell(QString::fromLatin1(kTextCellIdentifier));
        TextField *field = cell->textField();
        field->setReturnKeyType(TextField::ReturnKeyType::Done);
        connect(field, &TextField::editingChanged, this, [this, field] { textFieldDidChange(field); });
    }
    QString key;
    if (indexPath.section() == SectionTitle)
        key = kTitleKey;
    else if (indexPath.section() == SectionAddress)
        key = indexPath.row() == 0 ? (isAxis() ? kAxisKey : kUrlKey) : indexPath.row() == 1 ? kIntervalKey : kLiveKey;
    else
        key = indexPath.row() == 1 ? kUserKey : kPasswordKey;
    const QString text = shownText(key);
    const RowLook look = lookOfKey(key);
    TextField *field = cell->textField();
    cell->label()->setText(Bundle::localizedString(look.label));
    field->setPlaceholderText(look.placeholder ? Bundle::localizedString(*look.placeholder) : QString());
    field->setText(text);
    // A long address shows its beginning while it is not edited.
    field->setCursorPosition(0);
    cell->setKey(key);
    field->setDelegate(this);
    field->setInputAccessoryView(m_keyboardToolbar);
    field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    field->setAutocapitalization(false);
    field->setAutocorrection(key == kTitleKey);
    field->setKeyboardType(key == kIntervalKey ? TextField::KeyboardType::NumberPad : TextField::KeyboardType::Default);
    field->setSecureTextEntry(key == kPasswordKey);
    return cell;
}

QString EditManualViewController::positionText(double latitude, double longitude)
{
    return QStringLiteral("%1, %2").arg(QString::number(latitude, 'f', 3), QString::number(longitude, 'f', 3));
}

QString EditManualViewController::positionDetail() const
{
    const auto point = m_locationElement ? m_locationElement->geoPoint() : std::nullopt;
    if (!point)
        return {};
    const QString place = m_locationElement->city();
    const QString position = positionText(point->latitude, point->longitude);
    return QStringLiteral("   ") + (place.isEmpty() ? position : place + QStringLiteral(" · ") + position);
}

void EditManualViewController::reloadPositionRow()
{
    if (m_tableView && m_manualLocation && m_tableView->numberOfSections() > SectionPosition)
        m_tableView->reloadRowsAtIndexPaths({IndexPath(0, SectionPosition)}, TableView::RowAnimationNone);
}

QString EditManualViewController::shownText(const QString &key) const
{
    const WebcamElement &webcam = *m_locationElement;
    if (key == kTitleKey)
        return webcam.title();
    if (key == kUrlKey)
        return webcam.url();
    if (key == kAxisKey)
        return webcam.getAxisBaseURL();
    if (key == kIntervalKey)
        return Bundle::localizedString("WebcamUpdateSecondsShort"_tkn, webcam.updateInterval().value_or(0));
    if (key == kLiveKey)
        return webcam.liveurl();
    if (key == kUserKey)
        return webcam.user();
    return webcam.password();
}

EditManualTextFieldCell *EditManualViewController::textCellAt(const IndexPath &indexPath) const
{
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

IndexPath EditManualViewController::indexPathOfKey(const QString &key) const
{
    if (key == kTitleKey)
        return IndexPath(0, SectionTitle);
    if (key == kUrlKey || key == kAxisKey)
        return IndexPath(0, SectionAddress);
    if (key == kIntervalKey)
        return IndexPath(1, SectionAddress);
    if (key == kLiveKey)
        return IndexPath(2, SectionAddress);
    if (key == kUserKey)
        return IndexPath(1, SectionAuthentication);
    if (key == kPasswordKey)
        return IndexPath(2, SectionAuthentication);
    return {};
}

void EditManualViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section() != SectionPosition || !m_locationElement)
        return;
    // The camera's own position first, else the device's, else the one chosen last; a position off
    // the earth counts as none.
    auto point = m_locationElement->geoPoint();
    if (!point && appDelegate())
        point = WebcamElement::geoPointFromText(appDelegate()->currentLocation());
    if (!point)
        point = WebcamElement::geoPointFromText(UserDefaults::standardUserDefaults().stringForKey(kLastChosenPositionKey));
    ViewController *picker = ProgramScreens::makePositionPicker(this, point ? point->latitude : 0, point ? point->longitude : 0);
    if (!picker)
        return;
    if (NavigationController *navigation = navigationController()) {
        connect(picker, &ViewController::closed, picker, &QObject::deleteLater);
        navigation->pushViewController(picker, true);
    } else {
        delete picker;
    }
}

void EditManualViewController::scrollViewWillBeginDragging(ScrollView *)
{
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
    m_currentFirstResponder = field;
    const bool authentication = m_authenticationEnabled;
    if (m_btnPrev)
        m_btnPrev->setEnabled(key != kTitleKey);
    if (m_btnNext) {
        const bool last = key == kPasswordKey || (key == kIntervalKey && isAxis() && !authentication)
                          || (key == kLiveKey && !isAxis() && !authentication);
        m_btnNext->setEnabled(!last);
    }
    if (isAddressKey(key) && field->text().isEmpty())
        field->setText(kBareScheme);
    else if (key == kIntervalKey)
        field->setText(QString::number(m_locationElement->updateInterval().value_or(0)));
}

void EditManualViewController::textFieldDidEndEditing(TextField *field)
{
    textDidChangeInTextField(field, false);
    // The field shows what was stored, as a reload of its row would.
    auto *cell = qobject_cast<EditManualTextFieldCell *>(field->parentWidget() ? field->parentWidget()->parentWidget()
                                                                                 : nullptr);
    if (cell && m_locationElement) {
        field->setText(shownText(cell->key()));
        field->setCursorPosition(0);
    }
    if (m_currentFirstResponder == field)
        m_currentFirstResponder = nullptr;
}

bool EditManualViewController::textFieldShouldReturn(TextField *field)
{
    field->resignFirstResponder();
    return true;
}

void EditManualViewController::textFieldDidChange(TextField *field)
{
    textDidChangeInTextField(field, true);
}

QString EditManualViewController::cleanedAddress(const QString &text, bool editingEnded)
{
    QString cleaned = text;
    if (startsWithLoosely(cleaned, QStringLiteral("http://http://")))
        cleaned = cleaned.mid(7);
    if (startsWithLoosely(cleaned, QStringLiteral("http://https://")))
        cleaned = cleaned.mid(7);
    if (editingEnded && cleaned == kBareScheme)
        cleaned.clear();
    return cleaned;
}

QPair<QString, QString> EditManualViewController::axisAddresses(const QString &base)
{
    QString root = base;
    const QString marker = QStringLiteral("/axis-cgi");
    const qsizetype cut = root.indexOf(marker, 0, Qt::CaseInsensitive);
    if (cut >= 0 && folded(root).contains(marker))
        root = root.left(cut);
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return {root + QStringLiteral("/axis-cgi/jpg/image.cgi"), root + QStringLiteral("/axis-cgi/mjpg/video.cgi")};
}

void EditManualViewController::textDidChangeInTextField(TextField *field, bool editing)
{
    auto *cell = qobject_cast<EditManualTextFieldCell *>(field->parentWidget() ? field->parentWidget()->parentWidget()
                                                                                 : nullptr);
    if (!cell || !m_locationElement)
        return;
    const QString key = cell->key();
    QString text = field->text();
    if (isAddressKey(key)) {
        text = cleanedAddress(text, !editing);
        if (text != field->text())
            field->setText(text);
    } else if (key == kIntervalKey && !editing && (text == QLatin1String("0") || text.isEmpty())) {
        text = QString::number(kDefaultUpdateInterval);
        field->setText(text);
    }
    WebcamElement &webcam = *m_locationElement;
    // The record takes a login out of a typed address; the form then shows it in its own fields.
    bool broughtLogin = false;
    if (key == kIntervalKey) {
        webcam.setUpdateInterval(QVariant(text.toLongLong()));
    } else if (key == kAxisKey) {
        const QPair<QString, QString> addresses = axisAddresses(text);
        broughtLogin = webcam.setUrl(addresses.first);
        broughtLogin = webcam.setLiveurl(addresses.second) || broughtLogin;
    } else if (key == kTitleKey) {
        webcam.setTitle(text);
    } else if (key == kUrlKey) {
        broughtLogin = webcam.setUrl(text);
    } else if (key == kLiveKey) {
        broughtLogin = webcam.setLiveurl(text);
    } else if (key == kUserKey) {
        webcam.setUser(text);
    } else if (key == kPasswordKey) {
        webcam.setPassword(text);
    }
    if (broughtLogin && !editing)
        showLoginFields();
    enableDoneButton();
}

void EditManualViewController::showLoginFields()
{
    const QList<IndexPath> loginRows{IndexPath(1, SectionAuthentication), IndexPath(2, SectionAuthentication)};
    if (!m_authenticationEnabled) {
        activateAuthentication(true);
    } else if (m_tableView) {
        m_tableView->reloadRowsAtIndexPaths(loginRows, TableView::RowAnimationNone);
    }
    if (m_tableView)
        m_tableView->reloadRowsAtIndexPaths({IndexPath(0, SectionAuthentication)}, TableView::RowAnimationNone);
}

void EditManualViewController::handleSegmentControlChange()
{
    if (m_segmentedControl)
        m_webcamType = qMax(0, m_segmentedControl->selectedSegmentIndex());
    if (m_tableView)
        m_tableView->reloadData();
}

void EditManualViewController::updateNextForAuthentication()
{
    auto *cell = m_currentFirstResponder
                     ? qobject_cast<EditManualTextFieldCell *>(m_currentFirstResponder->parentWidget()
                                                                   ? m_currentFirstResponder->parentWidget()->parentWidget()
                                                                   : nullptr)
                     : nullptr;
    if (!cell || !m_btnNext)
        return;
    if (cell->key() == kLiveKey || (cell->key() == kIntervalKey && isAxis()))
        m_btnNext->setEnabled(m_authenticationEnabled);
}

void EditManualViewController::activateAuthentication(bool on)
{
    // The switch's own state, not a flip: a repeated call must not insert the rows twice.
    if (on == m_authenticationEnabled)
        return;
    m_authenticationEnabled = on;
    updateNextForAuthentication();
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
    auto *cell = m_currentFirstResponder
                     ? qobject_cast<EditManualTextFieldCell *>(m_currentFirstResponder->parentWidget()->parentWidget())
                     : nullptr;
    if (!cell)
        return;
    const QString key = cell->key();
    QString target;
    if (key == kUrlKey || key == kAxisKey)
        target = kTitleKey;
    else if (key == kIntervalKey)
        target = isAxis() ? kAxisKey : kUrlKey;
    else if (key == kLiveKey)
        target = kIntervalKey;
    else if (key == kUserKey)
        target = isAxis() ? kIntervalKey : kLiveKey;
    else if (key == kPasswordKey)
        target = kUserKey;
    if (!target.isEmpty())
        scrollToTextField(indexPathOfKey(target));
}

void EditManualViewController::gotoNextTextfield()
{
    auto *cell = m_currentFirstResponder
                     ? qobject_cast<EditManualTextFieldCell *>(m_currentFirstResponder->parentWidget()->parentWidget())
                     : nullptr;
    if (!cell || !m_manualLocation)
        return;
    const QString key = cell->key();
    QString target;
    if (key == kTitleKey)
        target = isAxis() ? kAxisKey : kUrlKey;
    else if (key == kUrlKey || key == kAxisKey)
        target = kIntervalKey;
    else if (key == kIntervalKey)
        target = isAxis() ? (m_authenticationEnabled ? kUserKey : QString()) : kLiveKey;
    else if (key == kLiveKey)
        target = m_authenticationEnabled ? kUserKey : QString();
    else if (key == kUserKey)
        target = kPasswordKey;
    if (!target.isEmpty())
        scrollToTextField(indexPathOfKey(target));
}

void EditManualViewController::scrollToTextField(const IndexPath &indexPath)
{
    if (m_btnPrev)
        m_btnPrev->setEnabled(false);
    if (m_btnNext)
        m_btnNext->setEnabled(false);
    m_blockScrollResignAction = true;
    m_blockChangeInset = true;
    DelayedCall::cancelPreviousPerformRequests(this, QStringLiteral("unblockScrollResignAction"));
    DelayedCall::perform(this, 0.5, [this] { unblockScrollResignAction(); }, QStringLiteral("unblockScrollResignAction"));
    if (!m_tableView)
        return;
    Keyboard::shared().endEditing(view(), true);
    m_tableView->scrollToRowAtIndexPath(indexPath, TableView::ScrollPositionBottom, false);
    if (auto *cell = qobject_cast<EditManualTextFieldCell *>(m_tableView->cellForRowAtIndexPath(indexPath)))
        cell->textField()->becomeFirstResponder();
}

void EditManualViewController::unblockScrollResignAction()
{
    m_blockScrollResignAction = false;
}

// ---- Keyboard

void EditManualViewController::keyboardWillShow(const Notification &notification)
{
    NavigationController *navigation = navigationController();
    if (!m_tableView || (navigation && navigation->topViewController() != this))
        return;
    const QRect keyboard = notification.object.toMap().value(Keyboard::FrameEndUserInfoKey).toRect();
    QWidget *window = m_tableView->window();
    const QRect table(m_tableView->mapTo(window, QPoint(0, 0)), m_tableView->size());
    const int below = window->height() - table.bottom() - 1;
    m_blockScrollResignAction = true;
    m_tableView->setContentInset(QMarginsF(0, 0, 0, qMax(0, keyboard.height() - below)));
    DelayedCall::perform(this, 0.5, [this] { unblockScrollResignAction(); }, QStringLiteral("unblockScrollResignAction"));
    if (m_currentFirstResponder) {
        auto *cell = qobject_cast<TableViewCell *>(m_currentFirstResponder->parentWidget()->parentWidget());
        const IndexPath indexPath = cell ? m_tableView->indexPathForCell(cell) : IndexPath();
        // The row below shows too, so that a tap on it (the next field) does not land on the bar.
        const IndexPath below = rowBelow(indexPath);
        if (indexPath.isValid())
            m_tableView->scrollToRowAtIndexPath(below.isValid() ? below : indexPath, TableView::ScrollPositionBottom, true);
    }
}

IndexPath EditManualViewController::rowBelow(const IndexPath &indexPath) const
{
    if (!m_tableView || !indexPath.isValid())
        return {};
    if (indexPath.row() + 1 < m_tableView->numberOfRowsInSection(indexPath.section()))
        return IndexPath(indexPath.row() + 1, indexPath.section());
    if (indexPath.section() + 1 < m_tableView->numberOfSections())
        return IndexPath(0, indexPath.section() + 1);
    return {};
}

void EditManualViewController::keyboardWillHide(const Notification &)
{
    NavigationController *navigation = navigationController();
    if (!m_tableView || (navigation && navigation->topViewController() != this))
        return;
    m_blockScrollResignAction = true;
    if (!m_blockChangeInset)
        m_tableView->setContentInset(QMarginsF());
    m_blockChangeInset = false;
    DelayedCall::perform(this, 0.5, [this] { unblockScrollResignAction(); }, QStringLiteral("unblockScrollResignAction"));
}

// ---- Position

void EditManualViewController::setNearbyPosition(const QString &position)
{
    const QStringList parts = position.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2 || !m_locationElement)
        return;
    m_locationElement->setGeoRSSPoint(QStringLiteral("%1 %2").arg(parts.at(1), parts.at(0)));
    if (m_locationElement->geoPoint())
        UserDefaults::standardUserDefaults().setObject(m_locationElement->geoRSSPoint(), kLastChosenPositionKey);
    reloadPositionRow();
    LocationsAppDelegate *delegate = appDelegate();
    Geocoder *geocoder = delegate ? delegate->sharedGeoCoder() : nullptr;
    bool latitudeRead = false, longitudeRead = false;
    const double latitude = parts.at(1).toDouble(&latitudeRead);
    const double longitude = parts.at(0).toDouble(&longitudeRead);
    // Busy or none: the position stays without a place name.
    if (!geocoder || delegate->isGeoCoderRunning() || !latitudeRead || !longitudeRead)
        return;
    delegate->setGeoCoderRunning(true);
    // The answer goes to the copy the position was picked for, and to the record Done kept when it
    // comes later (within the geocoder's bound), as long as either still stands at that position.
    const std::shared_ptr<WebcamElement> copy = m_locationElement;
    const QString point = copy->geoRSSPoint();
    const QPointer<EditManualViewController> editor(this);
    geocoder->reverseGeocodeLocation(latitude, longitude,
                                     [copy, point, editor, stored = m_storedRecord](const QList<Placemark> &placemarks,
                                                                                    const std::optional<LocationError> &error) {
                                         if (LocationsAppDelegate *owner = appDelegate())
                                             owner->setGeoCoderRunning(false);
                                         const QString place = error ? QString() : placeText(placemarks);
                                         if (place.isEmpty())
                                             return;
                                         if (copy->geoRSSPoint() == point)
                                             copy->setCity(place);
                                         if (editor && editor->m_locationElement == copy)
                                             editor->reloadPositionRow();
                                         nameStoredRecord(*stored, point, place);
                                     });
}

void EditManualViewController::nameStoredRecord(const std::shared_ptr<WebcamElement> &record, const QString &point,
                                               const QString &place)
{
    LocationsList *bookmarks = LocationsList::sharedLocationsList();
    if (!record || record->geoRSSPoint() != point || record->city() == place
        || bookmarks->getElementForWebcamsTravelID(record->webcamtravelid()) != record)
        return;
    record->setCity(place);
    bookmarks->saveBookmarks();
    if (LocationsAppDelegate *owner = appDelegate()) {
        owner->setLastBookmarkChangeTimestamp(Clock::secondsSince1970());
        owner->updateBookmarkCells();
    }
}

QString EditManualViewController::placeText(const QList<Placemark> &placemarks)
{
    QString locality, country;
    for (const Placemark &placemark : placemarks) {
        if (!placemark.locality.isEmpty())
            locality = placemark.locality;
        if (!placemark.country.isEmpty())
            country = placemark.country;
    }
    return country + (!country.isEmpty() && !locality.isEmpty() ? QStringLiteral(", ") : QString()) + locality;
}

// ---- Saving

void EditManualViewController::saveAction()
{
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
    if (!m_authenticationEnabled) {
        m_locationElement->setUser(QString());
        m_locationElement->setPassword(QString());
    }
    if (!keyringTakesTheLogin())
        return;
    if (appDelegate())
        appDelegate()->showHUD(Bundle::localizedString("EditManualValidation"_tk), true);
    m_acceptWarnings = true;
    if (!m_addressCheck) {
        m_addressCheck = new WebcamAddressCheck(nullptr, this);
        connect(m_addressCheck, &WebcamAddressCheck::imageTestStarted, this, [] {
            if (appDelegate())
                appDelegate()->showHUD(Bundle::localizedString("EditManualValidationImage"_tk), true);
        });
        connect(m_addressCheck, &WebcamAddressCheck::finished, this, [this](bool success, const QString &text) {
            if (!m_acceptWarnings || !m_isActive)
                return;
            if (appDelegate())
                appDelegate()->removeHUD();
            validationFinished(success, text);
        });
    }
    // The HUD shows before the first request goes out.
    QTimer::singleShot(100, this, [this] {
        if (m_acceptWarnings && m_isActive)
            m_addressCheck->start(m_locationElement);
    });
}

bool EditManualViewController::keyringTakesTheLogin()
{
    const WebcamElement &working = *m_locationElement;
    const bool hasLogin = !working.user().isEmpty() || !working.password().isEmpty();
    const bool changed = isAddScreen() || !m_finalLocationElement || m_finalLocationElement->user() != working.user()
                         || m_finalLocationElement->password() != working.password();
    if (!hasLogin || !changed)
        return true;
    // The login goes nowhere but the keyring: a webcam kept without it would fail later, unexplained.
    const QString refusal = Keychain::writeRefusal();
    if (refusal.isEmpty())
        return true;
    auto *alert = new AlertView(Bundle::localizedString("KeyringRefusedTitle"_tk),
                                Bundle::localizedString("KeyringRefusedMessage"_tk).arg(refusal),
                                Bundle::localizedString("Ok"_tk), {}, this);
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
    return false;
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
        showFailureAlert(m_failureText.isEmpty() ? Bundle::localizedString("InvalidWebcamURLDescription"_tk)
                                                 : m_failureText);
        m_failureText.clear();
        return;
    }
    if (m_finalLocationElement && m_locationElement)
        m_finalLocationElement->takeValuesOf(*m_locationElement);
    setStoredRecord(m_finalLocationElement);
    LocationsList::sharedLocationsList()->saveBookmarks();
    if (appDelegate())
        appDelegate()->setLastBookmarkChangeTimestamp(Clock::secondsSince1970());
    m_isActive = false;
    if (appDelegate())
        appDelegate()->removeHUD();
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
    if (isViewLoaded())
        Keyboard::shared().endEditing(view(), true);
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}
