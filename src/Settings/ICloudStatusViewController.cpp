/*
 * Shows whether this device's data is in step with the shared folder and with other devices, and
 * lets the user mail a report of it. updateData gathers timestamps and the merge state, has
 * iCloudState judge them and reloads the table, whose rows are drawn from the stored results.
 * While the screen is shown, sendData multicasts this device's status as JSON, and didReceiveData
 * files the statuses of other devices and runs updateData again. Both updateData and sendData
 * renew themselves by delayed calls; viewWillAppear starts them after setting m_shown, and
 * viewWillDisappear stops them and closes the socket.
 */
#include "ICloudStatusViewController.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QSet>

#include "App/LocationsAppDelegate.h"
#include "Cloud/CloudContainer.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/CloudSync.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "Net/UdpMulticastSocket.h"
#include "Services/DeviceDescription.h"
#include "Services/Logger.h"
#include "Services/MailComposer.h"
#include "Settings/TwoRowsCenteredTableViewCell.h"
#include "UI/AlertView.h"
#include "UI/NavigationItem.h"

namespace {

LogLevel s_iCloudStatusViewControllerLog{"ICloudStatusViewController"};

// Each cycle has its own name, so that renewing one leaves the waiting call of the other alone.
const QString kUpdateCall = QStringLiteral("updateData");
const QString kSendCall = QStringLiteral("sendData");

// The status message's keys.
const QString kLastiCloudResponseKey = QStringLiteral("lastiCloudResponse");
const QString kLatestiCloudDataKey = QStringLiteral("latestiCloudData");
const QString kLatestLocalDataKey = QStringLiteral("latestLocalData");
const QString kLastAppWakeUpKey = QStringLiteral("lastAppWakeUp");
const QString kErrorDescriptionKey = QStringLiteral("errorDescription");
const QString kTimestampKey = QStringLiteral("timestamp");
const QString kDeviceNameKey = QStringLiteral("deviceName");
const QString kDeviceModelKey = QStringLiteral("deviceModel");
const QString kSystemVersionKey = QStringLiteral("systemVersion");
const QString kAppVersionKey = QStringLiteral("appVersion");
const QString kAppBuildKey = QStringLiteral("appBuild");

// The keys whose values must be JSON numbers. checkedStatus copies only keys found here or in
// textKeys, so a key added to statusMessage must be added to one of the two lists, or receivers
// drop it.
const QStringList &numberKeys()
{
    static const QStringList keys{kLastiCloudResponseKey, kLatestiCloudDataKey, kLatestLocalDataKey, kLastAppWakeUpKey,
                                  kTimestampKey};
    return keys;
}

const QStringList &textKeys()
{
    static const QStringList keys{kErrorDescriptionKey, kDeviceNameKey, kDeviceModelKey, kSystemVersionKey,
                                  kAppVersionKey, kAppBuildKey};
    return keys;
}

// The values are the table's section indexes and must agree with the count in
// numberOfSectionsInTableView. The row methods treat the devices section as what is left after the
// others, so a new section needs its own branch in each of them.
enum Section { SectionStatus = 0, SectionDevices = 1, SectionMachines = 2, SectionUnreadFiles = 3 };

constexpr qreal kStatusRowHeight = 66;
constexpr qreal kHintRowHeight = 110;
constexpr qreal kDevicesTitleRowHeight = 44;
constexpr qreal kDevicesRowHeight = 110;
constexpr qreal kMachineRowHeight = 60;

const QColor kGray(128, 128, 128);
const QColor kRed(200, 0, 0);

// Times are compared in whole seconds: 100.2 and 100.9 both become 100 and count as equal.
double wholeSeconds(double seconds)
{
    return std::trunc(seconds);
}

// Cut without splitting a character that takes two UTF-16 units.
QString cutText(const QString &text)
{
    if (text.size() <= ICloudStatusViewController::kMaxTextLength)
        return text;
    qsizetype length = ICloudStatusViewController::kMaxTextLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// A file name from the shared folder, as a row can show it: a line break or other control
// character in it reads as a blank.
QString shownFileName(const QString &name)
{
    // Cut first, then changed one character for one, so the result stays within the length limit.
    QString shown = cutText(name);
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return shown;
}

QString dateText(double seconds)
{
    // Zero stands for a time that is not known. A key missing from a received status also reads as
    // 0 and so shows as a dash.
    if (seconds == 0)
        return QStringLiteral("-");
    return QDateTime::fromSecsSinceEpoch(qint64(seconds)).toString(Qt::TextDate);
}

// Put together piece by piece: a text another device sent must not be read as a placeholder.
QString deviceBlock(const QString &name, const QString &model, const QString &system, const QString &version,
                    const QString &build, double wakeUp, double response, double cloudData, double localData,
                    const QString &error)
{
    return name + QStringLiteral(" (") + model + QStringLiteral(", ") + system + QStringLiteral(", ") + version
           + QStringLiteral(" Build ") + build + QStringLiteral(")\n  Last App Wakeup: ") + dateText(wakeUp)
           + QStringLiteral("\n  Last Cloud Response: ") + dateText(response)
           + QStringLiteral("\n  Latest Cloud Data: ") + dateText(cloudData)
           + QStringLiteral("\n  Latest Local Data: ") + dateText(localData) + QStringLiteral("\n  Error: ") + error
           + QStringLiteral("\n\n");
}

} // namespace

// Only reads the device description and makes the socket; no port is bound and no group joined
// until viewWillAppear calls openSocket.
ICloudStatusViewController::ICloudStatusViewController(QObject *parent)
    : ZRViewController(parent)
{
    readDevice();
    m_socket = new UdpMulticastSocket(
        [this](const QByteArray &datagram, const QHostAddress &sender) { didReceiveData(datagram, sender); }, this);
}

ICloudStatusViewController::~ICloudStatusViewController()
{
    // Waiting calls hold a bare pointer to this object, so they must be gone before it is.
    DelayedCall::cancelPreviousPerformRequests(this);
}

// m_tableView is null before this runs, which is why updateData tests it. This object is both data
// source and delegate of the table.
void ICloudStatusViewController::loadView()
{
    m_tableView = TableView::screenTable(TableView::StyleGrouped, QSize(320, 416), this, this);
    m_tableView->setAllowsSelection(false);
    setView(m_tableView);
}

// ---- State

ICloudStatusViewController::SyncState ICloudStatusViewController::iCloudState(const LocalTimes &times,
                                                                             const QList<QJsonObject> &freshStatuses,
                                                                             const MergeState &merge)
{
    // Works from its arguments alone, in three stages: problems of this device, then the merge
    // state of the shared folder if it is known, and only without that a comparison of times with
    // the devices heard on the network.
    SyncState result;
    // Without any response the comparisons below would measure against 0 and give a misleading
    // text, so this case returns at once.
    if (times.lastiCloudResponse == 0) {
        result.state = StateLocalProblem;
        result.errorDescription = Bundle::localizedString("ICloudStatusViewLocalErrorNoReport"_tk);
        return result;
    }
    // Each test that holds replaces the text of the one before.
    if (times.lastiCloudResponse < times.latestLocalData) {
        result.state = StateLocalProblem;
        result.errorDescription = Bundle::localizedString("ICloudStatusViewLocalErrorNoResponseSinceLocalChange"_tk);
    }
    // With a response at 100, a local change at 120 and cloud data of 90, the test above holds
    // too, and this later text is the one that stays.
    if (times.latestLocalData > times.latestiCloudData) {
        result.state = StateLocalProblem;
        result.errorDescription = Bundle::localizedString("ICloudStatusViewLocalErrorOldData"_tk);
    }
    // Strictly later: a response in the same whole second as the startup counts as an answer to
    // it.
    if (times.lastAppWakeUp > times.lastiCloudResponse) {
        result.state = StateLocalProblem;
        result.errorDescription = Bundle::localizedString("ICloudStatusViewLocalErrorNoResponseSinceStartup"_tk);
    }
    // While this device has a problem of its own, no comparison with others is made, since its
    // result would say nothing about them.
    if (result.state != StateNoProblem)
        return result;
    if (merge.isKnown()) {
        QSet<QString> wroteInFolder;
        bool othersWrote = false;
        for (const CloudSync::Machine &machine : merge.machines) {
            othersWrote = othersWrote || !machine.thisMachine;
            // Cut in the same way as checkedStatus cuts received names. Without this a machine
            // with a long name would never match its own status message below.
            wroteInFolder.insert(cutText(machine.name));
        }
        // No other machine wrote, no file was left unread and no device was heard: there is
        // nothing to be in step with, so the state stays at no problem.
        if (!othersWrote && merge.unreadFiles.isEmpty() && freshStatuses.isEmpty())
            return result;
        // A device heard on the network raises doubt if it reports an error or if its name is not
        // among the machines that wrote in the folder, because the merge state cannot cover its
        // list. With "Desk" and "Laptop" in the folder, a status from "Tablet" is enough to end as
        // not in sync.
        const bool heardOtherLists = std::any_of(freshStatuses.cbegin(), freshStatuses.cend(), [&](const QJsonObject &status) {
            return !status.value(kErrorDescriptionKey).toString().isEmpty()
                || !wroteInFolder.contains(status.value(kDeviceNameKey).toString());
        });
        // All three conditions are needed for in sync. If there are only unread files and no other
        // machine's entry, othersWrote is false and the result is not in sync.
        result.state = merge.allMachinesMerged && othersWrote && !heardOtherLists ? StateInSync : StateNotInSync;
        return result;
    }
    // From here the network is the only source of comparison; with no device heard, nothing can be
    // said about sync.
    if (freshStatuses.isEmpty())
        return result;
    for (const QJsonObject &status : freshStatuses) {
        // One device is enough to decide. If this device's latest local data is 1700, another that
        // sent 1700 agrees and one that sent 1699 does not; a status without that key reads as 0.
        if (!status.value(kErrorDescriptionKey).toString().isEmpty()
            || status.value(kLatestLocalDataKey).toDouble() != times.latestLocalData) {
            result.state = StateNotInSync;
            return result;
        }
    }
    result.state = StateInSync;
    return result;
}

// Builds a new object from the known keys instead of passing the datagram on, so unknown keys
// disappear here. A missing key is accepted, but a known key of the wrong type rejects the whole
// message: {"deviceName":"Desk","timestamp":"5"} is refused because the timestamp is text.
std::optional<QJsonObject> ICloudStatusViewController::checkedStatus(const QByteArray &datagram)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(datagram, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    QJsonObject status;
    for (const QString &key : numberKeys()) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isDouble())
            return std::nullopt;
        status.insert(key, value);
    }
    for (const QString &key : textKeys()) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isString())
            return std::nullopt;
        status.insert(key, cutText(value.toString()));
    }
    // The name is the key under which didReceiveData files the status and tells its own messages
    // apart, so a status without one is of no use.
    if (status.value(kDeviceNameKey).toString().isEmpty())
        return std::nullopt;
    return status;
}

// Measured from the arrival on this device's clock, not from the timestamp in the message, so a
// sender whose clock is off is judged alike. An age of exactly kFreshSeconds still counts as
// fresh.
bool ICloudStatusViewController::isFresh(const DeviceStatus &device) const
{
    return Clock::secondsSince1970() - device.arrival <= kFreshSeconds;
}

QList<QJsonObject> ICloudStatusViewController::freshStatuses() const
{
    // Devices gone silent stay in the map and are only passed over here; a new message from them
    // makes them count again.
    QList<QJsonObject> statuses;
    for (const DeviceStatus &device : m_connectedDevicesData) {
        if (isFresh(device))
            statuses.append(device.status);
    }
    return statuses;
}

QStringList ICloudStatusViewController::freshDeviceNames() const
{
    QStringList names;
    for (auto it = m_connectedDevicesData.cbegin(); it != m_connectedDevicesData.cend(); ++it) {
        if (isFresh(it.value()))
            names.append(it.key());
    }
    return names;
}

// Fills the members first, judges them next and reloads the table last, because the rows,
// statusMessage and supportText all read what is stored here.
void ICloudStatusViewController::updateData()
{
    const LocationsList &model = *LocationsList::sharedLocationsList();
    const ApplicationDelegate &delegate = *ApplicationDelegate::shared();
    m_lastiCloudResponse = wholeSeconds(model.latestiCloudResponseTimestamp());
    m_latestiCloudData = wholeSeconds(model.latestiCloudTimestamp());
    // The latest of the three kinds of local change counts: 50.7, 80.4 and 60.1 give 80.
    m_latestLocalData = wholeSeconds(std::max({wholeSeconds(delegate.lastBookmarkChangeTimestamp()),
                                               delegate.lastCollectionsChangeTimestamp(),
                                               delegate.lastSearchHistoryChangeTimestamp()}));
    m_lastAppWakeUp = wholeSeconds(model.lastStartupWakeUpTimestamp());
    m_merge = readMergeState();
    // This machine comes first, then the others with the newest write on top.
    // cellForRowAtIndexPath takes the machines in this order.
    std::sort(m_merge.machines.begin(), m_merge.machines.end(), [](const CloudSync::Machine &a, const CloudSync::Machine &b) {
        return a.thisMachine != b.thisMachine ? a.thisMachine : a.lastWrite > b.lastWrite;
    });
    const SyncState state = iCloudState(
        {m_lastiCloudResponse, m_latestiCloudData, m_latestLocalData, m_lastAppWakeUp}, freshStatuses(), m_merge);
    m_currentiCloudState = state.state;
    m_errorDescription = state.errorDescription;
    // Without a shared folder nothing will ever answer: the screen says why instead of asking to wait.
    m_noSharedFolder = CloudContainer::ubiquityContainer().isEmpty();
    // Replaces whatever iCloudState found. m_noSharedFolder also selects the hint text in the
    // second status row.
    if (m_noSharedFolder) {
        m_currentiCloudState = StateLocalProblem;
        m_errorDescription = Bundle::localizedString("ICloudStatusViewLocalErrorNoFolder"_tk);
    }

    if (m_tableView) {
        m_tableView->reloadData();
        m_tableView->beginUpdates();
        m_tableView->endUpdates();
    }
    // This method also runs on notifications and on received messages. Without cancelling the
    // waiting call, each such run would start one more cycle beside the first. Once the screen is
    // hidden no new call is set and the cycle ends.
    DelayedCall::cancelPreviousPerformRequests(this, kUpdateCall);
    if (m_shown)
        DelayedCall::perform(this, kCycleSeconds, [this] { updateData(); }, kUpdateCall);
}

ICloudStatusViewController::MergeState ICloudStatusViewController::readMergeState() const
{
    const CloudSync &sync = LocationsList::sharedLocationsList()->cloudSync();
    return {sync.machines(), sync.unreadFiles(), sync.allMachinesMerged()};
}

// ---- The status message

void ICloudStatusViewController::readDevice()
{
    // Called again at each viewWillAppear, so that a device name changed in the meantime is picked
    // up.
    m_device = DeviceDescription::current(Configuration::programSetting(Configuration::kDeviceName).toString());
    // As others store it, so that this device knows its own messages.
    m_device.deviceName = cutText(m_device.deviceName);
}

QString ICloudStatusViewController::getDevicePlatform()
{
    return DeviceDescription::deviceModelName();
}

QJsonObject ICloudStatusViewController::statusMessage() const
{
    // Apart from the timestamp, the times and the error text are those of the last updateData, so
    // that must have run before the first message goes out.
    return {{kLastiCloudResponseKey, m_lastiCloudResponse},
            {kLatestiCloudDataKey, m_latestiCloudData},
            {kLatestLocalDataKey, m_latestLocalData},
            {kLastAppWakeUpKey, m_lastAppWakeUp},
            {kErrorDescriptionKey, m_errorDescription},
            {kTimestampKey, Clock::secondsSince1970()},
            {kDeviceNameKey, deviceName()},
            {kDeviceModelKey, m_device.deviceModel},
            {kSystemVersionKey, m_device.systemVersion},
            {kAppVersionKey, m_device.appVersion},
            {kAppBuildKey, m_device.appBuild}};
}

void ICloudStatusViewController::sendData()
{
    // A call that was on its way when the screen went sends nothing and starts no new cycle.
    if (!m_shown || !m_socketOpen)
        return;
    const QByteArray message = QJsonDocument(statusMessage()).toJson(QJsonDocument::Compact);
    m_socket->sendData(message, m_group, m_port);
    // As in updateData, at most one call for the next sending is waiting.
    DelayedCall::cancelPreviousPerformRequests(this, kSendCall);
    DelayedCall::perform(this, kCycleSeconds, [this] { sendData(); }, kSendCall);
}

// Runs for each datagram the socket delivers. Anything checkedStatus refuses is dropped without a
// trace, and the sender's address is not used: devices are told apart by name alone, so two with
// the same name share one entry.
void ICloudStatusViewController::didReceiveData(const QByteArray &datagram, const QHostAddress &)
{
    const std::optional<QJsonObject> status = checkedStatus(datagram);
    if (!status)
        return;
    const QString name = status->value(kDeviceNameKey).toString();
    // This device hears its own messages.
    if (name == deviceName())
        return;
    // Keeps the map bounded. A known name replaces its own entry, so only a new name in a full map
    // pushes one out: with arrivals at 100, 130 and 160, the one from 100 goes.
    if (!m_connectedDevicesData.contains(name) && m_connectedDevicesData.size() >= kMaxDevices) {
        const auto longestUnheard = std::min_element(
            m_connectedDevicesData.begin(), m_connectedDevicesData.end(),
            [](const DeviceStatus &a, const DeviceStatus &b) { return a.arrival < b.arrival; });
        m_connectedDevicesData.erase(longestUnheard);
    }
    m_connectedDevicesData.insert(name, {*status, Clock::secondsSince1970()});
    // Judges the new status at once; it also restarts the wait for the next regular update.
    updateData();
}

// ---- Report

QString ICloudStatusViewController::supportText() const
{
    QString text = QStringLiteral("Requesting support for Dederu+ cloud sync problem:\n\n");
    text += deviceBlock(deviceName(), m_device.deviceModel, m_device.systemVersion, m_device.appVersion,
                        m_device.appBuild,
                        m_lastAppWakeUp, m_lastiCloudResponse, m_latestiCloudData, m_latestLocalData,
                        m_errorDescription);
    // Only devices heard recently enough to count in the verdict go into the report, so that it
    // matches what the screen shows.
    for (auto it = m_connectedDevicesData.cbegin(); it != m_connectedDevicesData.cend(); ++it) {
        if (!isFresh(it.value()))
            continue;
        const QJsonObject &status = it.value().status;
        text += deviceBlock(it.key(), status.value(kDeviceModelKey).toString(),
                            status.value(kSystemVersionKey).toString(), status.value(kAppVersionKey).toString(),
                            status.value(kAppBuildKey).toString(), status.value(kLastAppWakeUpKey).toDouble(),
                            status.value(kLastiCloudResponseKey).toDouble(),
                            status.value(kLatestiCloudDataKey).toDouble(),
                            status.value(kLatestLocalDataKey).toDouble(), QString());
    }
    return text;
}

void ICloudStatusViewController::contactSupport()
{
    MailMessage mail;
    const QString recipient = Configuration::programSetting(Configuration::kSupportMailAddress).toString().trimmed();
    // A setting that is empty or holds only blanks leaves the list of recipients empty instead of
    // adding an empty address.
    if (!recipient.isEmpty())
        mail.recipients = {recipient};
    mail.subject = Bundle::localizedString("ICloudStatusViewTitle"_tk);
    mail.body = supportText();
    MailComposer::send(mail, this, [this](const MailComposer::Outcome &outcome) {
        // Only a failure is reported to the user; other outcomes end without a message.
        if (outcome.result != MailComposer::Result::Failed)
            return;
        auto *alert = new AlertView(Bundle::localizedString("ICloudStatusViewTitle"_tk),
                                    Bundle::localizedString("ICloudStatusViewReportFailed"_tk) + QLatin1Char(' ')
                                        + outcome.problem,
                                    Bundle::localizedString("OK"_tk), {}, this);
        connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    });
}

// ---- Appearance

void ICloudStatusViewController::openSocket()
{
    // Both flags are reset because this runs at every appearance, and a failure last time must not
    // keep the socket from being tried again.
    m_socketError = false;
    m_socketOpen = false;
    m_group = QHostAddress(Configuration::programSetting(Configuration::kCloudStatusMulticastGroup).toString().trimmed());
    const qint64 port = Configuration::programSetting(Configuration::kCloudStatusPort).toLongLong();
    // A value outside 1 to 65535 becomes 0, which the test below refuses. Narrowed without this
    // check, 70000 would turn into port 4464.
    m_port = port > 0 && port <= 65535 ? quint16(port) : 0;
    m_interface = Configuration::programSetting(Configuration::kCloudStatusInterface).toString().trimmed();
    QString error;
    if (m_group.protocol() != QAbstractSocket::IPv4Protocol || !m_group.isMulticast() || m_port == 0)
        error = QStringLiteral("The status group or port is no IPv4 multicast group and port");
    else if (m_socket->bindToPort(m_port, &error) && m_socket->joinMulticastGroup(m_group, m_interface, &error)
             && m_socket->beginReceiving(&error))
        m_socketOpen = true;
    // A later step can fail after the port was bound, so the socket is closed here whichever step
    // it was. The screen goes on with what this device knows by itself.
    if (!m_socketOpen) {
        m_socketError = true;
        m_socket->close();
        DDLogWarn(s_iCloudStatusViewControllerLog, QStringLiteral("Sync status stays local: %1").arg(error));
    }
}

void ICloudStatusViewController::closeSocket()
{
    // After a failed openSocket there is nothing to undo, since it closed the socket itself.
    if (!m_socketOpen)
        return;
    m_socket->pauseReceiving();
    // The group is left while the socket is still open, with the group and interface stored when
    // joining, so a setting changed since then does no harm.
    m_socket->leaveMulticastGroup(m_group, m_interface);
    m_socket->close();
    m_socketOpen = false;
}

void ICloudStatusViewController::viewWillAppear(bool animated)
{
    view();
    // Must be set before updateData and sendData below: the first would not arrange its next run
    // without it, and the second would return at once.
    m_shown = true;
    readDevice();
    setNavigationBarTitle(Bundle::localizedString("ICloudStatusViewTitle"_tk));
    if (!navigationItem()->leftBarButtonItem())
        setNavigationBarBackButton(false);
    // Made once and put back at each later appearance, with this controller as its parent.
    if (!m_reportItem) {
        m_reportItem = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Report"_tk), ZRButtonStyleRegular,
                                                         this, [this] { contactSupport(); });
        m_reportItem->setParent(this);
    }
    navigationItem()->setRightBarButtonItem(m_reportItem);
    // A round that ends shows at once, not only at the next cycle.
    NotificationCenter::defaultCenter().removeObserver(this, QString::fromLatin1(CloudSync::kStatusChangedNotification));
    // The removal just before keeps a repeated appearance from registering a second observer,
    // which would run updateData twice for each notification.
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(CloudSync::kStatusChangedNotification),
                                                    [this](const Notification &) {
                                                        if (m_shown)
                                                            updateData();
                                                    });
    // Comes before sendData so that the first message carries current times and not those of an
    // earlier visit.
    updateData();
    openSocket();
    ZRViewController::viewWillAppear(animated);
    if (!m_socketError)
        sendData();
}

void ICloudStatusViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    // The event is logged once the screen has appeared, and skipped if there is no application
    // delegate.
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("iCloudStatus"));
}

void ICloudStatusViewController::viewWillDisappear(bool animated)
{
    // Cleared first, so that a call still running during the steps below arranges no new one.
    m_shown = false;
    NotificationCenter::defaultCenter().removeObserver(this, QString::fromLatin1(CloudSync::kStatusChangedNotification));
    closeSocket();
    // Given without a name, this drops the waiting calls of both cycles.
    DelayedCall::cancelPreviousPerformRequests(this);
    ZRViewController::viewWillDisappear(animated);
}

// ---- Rows

int ICloudStatusViewController::numberOfSectionsInTableView(TableView *)
{
    // The number is fixed; a section with nothing to show reports zero rows instead.
    return 4;
}

int ICloudStatusViewController::numberOfRowsInSection(TableView *, int section)
{
    // The second row is the hint on what to do, which is not needed when all is in sync.
    if (section == SectionStatus)
        return m_currentiCloudState == StateInSync ? 1 : 2;
    // One title row and one row for each machine, or nothing at all, so that a title never stands
    // alone.
    if (section == SectionMachines)
        return m_merge.machines.isEmpty() ? 0 : int(m_merge.machines.size()) + 1;
    if (section == SectionUnreadFiles) {
        const int files = int(m_merge.unreadFiles.size());
        // A title, the files up to the limit, and one closing row for the rest. Were the limit 10,
        // 13 files would give 1 + 10 + 1 = 12 rows, the last one standing for 3 files.
        return files == 0 ? 0 : 1 + std::min(files, kMaxUnreadFileRows) + (files > kMaxUnreadFileRows ? 1 : 0);
    }
    // The devices heard on the network, once one was.
    const bool compared = m_currentiCloudState == StateNotInSync || m_currentiCloudState == StateInSync;
    // One title row and one row that holds all names together, shown only when the state comes
    // from a comparison with others.
    return compared && !freshDeviceNames().isEmpty() ? 2 : 0;
}

qreal ICloudStatusViewController::heightForRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    if (indexPath.section() == SectionStatus)
        return indexPath.row() == 0 ? kStatusRowHeight : kHintRowHeight;
    if (indexPath.section() == SectionMachines || indexPath.section() == SectionUnreadFiles)
        return indexPath.row() == 0 ? kDevicesTitleRowHeight : kMachineRowHeight;
    return indexPath.row() == 0 ? kDevicesTitleRowHeight : kDevicesRowHeight;
}

TableViewCell *ICloudStatusViewController::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // The result is null both when no cell is free for reuse and when the free one is of another
    // type; a new cell is made in either case.
    auto *cell = qobject_cast<TwoRowsCenteredTableViewCell *>(
        table->dequeueReusableCellWithIdentifier(TwoRowsCenteredTableViewCell::reuseIdentifier()));
    if (!cell)
        cell = new TwoRowsCenteredTableViewCell;
    QString text;
    QColor colour = kGray;
    // The branches are tried in order, and the title row of a section is tested before its other
    // rows, because those subtract 1 from the row to get an index: row 1 shows entry 0.
    if (indexPath.section() == SectionStatus && indexPath.row() == 0) {
        switch (m_currentiCloudState) {
        case StateNoProblem:
            text = Bundle::localizedString("ICloudStatusViewLocalNoError"_tk);
            break;
        case StateLocalProblem:
            text = m_errorDescription;
            colour = kRed;
            break;
        case StateNotInSync:
            text = Bundle::localizedString("ICloudStatusViewNetworkNotInSync"_tk);
            colour = kRed;
            break;
        default:
            text = Bundle::localizedString("ICloudStatusViewNetworkIsInSync"_tk);
            colour = Qt::black;
            break;
        }
    } else if (indexPath.section() == SectionStatus) {
        // The hint for a missing folder names the setting to fill in.
        if (m_noSharedFolder)
            text = Bundle::localizedString("ICloudStatusViewHintNoFolder"_tk)
                       .arg(QString::fromLatin1(CloudContainer::kFolderKey));
        else
            text = m_currentiCloudState == StateNoProblem ? Bundle::localizedString("ICloudSatusViewHintNetwork"_tk)
                                                          : Bundle::localizedString("ICloudStatusViewHintProblem"_tk);
    } else if (indexPath.section() == SectionMachines && indexPath.row() == 0) {
        text = Bundle::localizedString("ICloudStatusViewMachinesTitle"_tk);
    } else if (indexPath.section() == SectionMachines) {
        const CloudSync::Machine &machine = m_merge.machines.at(indexPath.row() - 1);
        // Another machine that left no name is shown by its id, so that its row can still be told
        // apart.
        const QString name = machine.thisMachine
            ? Bundle::localizedString("ICloudStatusViewThisMachine"_tk).arg(cutText(machine.name))
            : cutText(machine.name.isEmpty() ? machine.id : machine.name);
        const QString when = QLocale().toString(machine.lastWrite.toLocalTime(), QLocale::ShortFormat);
        // Not merged outweighs the rest: holdsAll is looked at only for a merged machine. Name and
        // time go in with one arg call, so a "%2" inside a machine's name is not taken for the
        // place of the time.
        text = (!machine.merged    ? Bundle::localizedString("ICloudStatusViewMachineNotMerged"_tk)
                : machine.holdsAll ? Bundle::localizedString("ICloudStatusViewMachineMerged"_tk)
                                   : Bundle::localizedString("ICloudStatusViewMachineLacksChanges"_tk))
                   .arg(name, when);
        colour = machine.merged && machine.holdsAll ? kGray : kRed;
    } else if (indexPath.section() == SectionUnreadFiles && indexPath.row() == 0) {
        text = Bundle::localizedString("ICloudStatusViewUnreadFilesTitle"_tk).arg(m_merge.unreadFiles.size());
        colour = kRed;
    } else if (indexPath.section() == SectionUnreadFiles && indexPath.row() > kMaxUnreadFileRows) {
        // This branch must stand before the one for single files, which would otherwise show one
        // more file in the closing row instead of the number left over.
        text = Bundle::localizedString("ICloudStatusViewUnreadFilesMore"_tk)
                   .arg(m_merge.unreadFiles.size() - kMaxUnreadFileRows);
    } else if (indexPath.section() == SectionUnreadFiles) {
        const CloudSync::UnreadFile &file = m_merge.unreadFiles.at(indexPath.row() - 1);
        text = Bundle::localizedString("ICloudStatusViewUnreadFile"_tk).arg(shownFileName(file.name), cutText(file.reason));
    } else if (indexPath.row() == 0) {
        text = Bundle::localizedString("ICloudStatusViewConnectedDevices"_tk);
    } else {
        // This device's own name comes first, since didReceiveData never files it among the
        // others.
        text = (QStringList{deviceName()} + freshDeviceNames()).join(QStringLiteral(", "));
    }
    // Text and colour are set for every row, because a reused cell still carries those of the row
    // it showed before.
    cell->rowTextLabel()->setText(text);
    QPalette palette = cell->rowTextLabel()->palette();
    // Starts from the label's own palette and changes only the text colour, leaving its other
    // colours as they are.
    palette.setColor(QPalette::WindowText, colour);
    cell->rowTextLabel()->setPalette(palette);
    return cell;
}
