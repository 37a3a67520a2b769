/*
 * Checks how the cloud status screen decides whether devices hold the same bookmarks, which rows
 * it draws from that, and how it exchanges statuses with other devices by UDP multicast. Some
 * tests hand times, statuses and merge results straight to iCloudState(); others show the screen
 * in a window and feed it through didReceiveData(), a Peer socket or a replica file in the shared
 * folder. The clock stands still at kNow and moves only when a test advances it, so the two-second
 * send cycle and the ten-second freshness limit can be met exactly. init() prepares the
 * application delegate, times, port and shared folder that the screen depends on.
 */
#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "Cloud/CloudContainer.h"
#include "DataModel/CloudSync.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "Interface/ZRBarButtonItem.h"
#include "Net/UdpMulticastSocket.h"
#include "Services/DesktopLauncher.h"
#include "Services/DeviceDescription.h"
#include "Settings/ICloudStatusViewController.h"
#include "Settings/TwoRowsCenteredTableViewCell.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/RecordingLauncher.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Seconds since 1970, and the value at which init() stops the clock. The other times are offsets
// from it, which makes an age such as "11 s ago" exact.
constexpr double kNow = 1'800'000'000;
// This device's times as the fixture sets them: the cloud answered after the last local change and
// after the start, so there is no local problem.
constexpr double kResponse = kNow - 10;
// Rows shift this by small steps. For example, kLocalData - 50 is kNow - 150, which is before the
// change but still after kWakeUp at kNow - 200.
constexpr double kLocalData = kNow - 100;
constexpr double kWakeUp = kNow - 200;

// Statuses travel on the loopback interface only.
const QString kInterface = QStringLiteral("lo");
// The IPv4 group of all hosts on a network segment.
const QHostAddress kGroup(QStringLiteral("224.0.0.1"));

// A port of this test alone while the object lives: it holds the port shared, so the sockets under
// test bind it too, while other programs asking for a free port (other tests running at once) get
// another.
class ReservedPort final {
public:
    // Port 0 lets the system pick a free one. The share and reuse flags are what allow the sockets
    // under test to bind the same port afterwards.
    ReservedPort() { m_holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint); }
    // Zero if the bind failed, which init() checks before it uses the port.
    quint16 port() const { return m_holder.localPort(); }

private:
    QUdpSocket m_holder;
};

// Builds the status another device would send. With the defaults that device has no problem and
// the same change time as this one, so hearing it puts the screen in sync; a test changes one
// argument to break that.
QByteArray statusDatagram(const QString &name, double localData = kLocalData, const QString &error = {},
                          double timestamp = kNow)
{
    return QJsonDocument(QJsonObject{{"lastiCloudResponse", kResponse},
                                     {"latestiCloudData", kResponse},
                                     {"latestLocalData", localData},
                                     {"lastAppWakeUp", 0},
                                     {"errorDescription", error},
                                     {"timestamp", timestamp},
                                     {"deviceName", name},
                                     {"deviceModel", "Model X"},
                                     {"systemVersion", "Linux 1"},
                                     {"appVersion", "2.0"},
                                     {"appBuild", "20"}})
        .toJson(QJsonDocument::Compact);
}

// Sets what the screen reads as this device's own four times. The first two and the start time
// live in the shared list model, while the change times live in the application delegate, which
// therefore has to exist before this is called.
void setTimes(double response, double cloudData, double localData, double wakeUp)
{
    LocationsList &model = *LocationsList::sharedLocationsList();
    model.setLatestiCloudResponseTimestamp(response);
    model.setLatestiCloudTimestamp(cloudData);
    model.setLastStartupWakeUpTimestamp(wakeUp);
    ApplicationDelegate &delegate = *ApplicationDelegate::shared();
    // Whole seconds are taken of each.
    delegate.setLastBookmarkChangeTimestamp(localData + 0.6);
    // Older than the bookmark change, so it must not win: the screen reports the newest of the
    // change times, here the bookmarks' localData + 0.6 cut to localData.
    delegate.setLastCollectionsChangeTimestamp(localData - 300);
    // Marks a history that was never changed; it must not be mistaken for a change time.
    delegate.setLastSearchHistoryChangeTimestamp(ApplicationDelegate::kNeverChangedTimestamp);
}

// Takes the key first, while setObject() takes the value first.
void setSetting(const QString &key, const QVariant &value)
{
    UserDefaults::standardUserDefaults().setObject(value, key);
}

// Writes analytics events into a list that belongs to the fixture. Only the pointer is held, so
// the list has to outlive this object.
class RecordingServices final : public LaunchServices {
public:
    explicit RecordingServices(QStringList *events) : m_events(events) {}
    void tagAnalyticsEvent(const QString &event) override { m_events->append(event); }

private:
    QStringList *m_events;
};

// The status screen at the root of a stack in a window of its own.
template <class Screen> struct StatusScreenOf {
    StatusScreenOf() { window.setRootViewController(&navigation); }
    // Returns true once the window is exposed and the screen has appeared. It returns false when
    // one of the waits runs out, so callers wrap it in QVERIFY.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    // Another screen pushed over it: the status screen disappears.
    bool cover()
    {
        // Pushed without animation. The wait asks for both halves of the change, because the tests
        // that follow depend on the status screen having really gone.
        navigation.pushViewController(&other, false);
        return QTest::qWaitFor([this] { return other.isAppeared() && !screen.isAppeared(); });
    }
    TableView *table() { return screen.tableView(); }
    // The row's cell, scrolled into sight.
    TwoRowsCenteredTableViewCell *cell(int section, int row)
    {
        // The cast gives null for a missing cell or one of another class. text() turns that into
        // an empty string, so a text comparison fails with a readable message instead of a crash.
        table()->scrollToRowAtIndexPath(IndexPath(row, section), TableView::ScrollPositionNone, false);
        return qobject_cast<TwoRowsCenteredTableViewCell *>(table()->cellForRowAtIndexPath(IndexPath(row, section)));
    }
    QString text(int section, int row) { return cell(section, row) ? cell(section, row)->rowTextLabel()->text() : QString(); }

    // The navigation controller comes last because its initialiser takes the address of the
    // screen. Members are destroyed in reverse order, so it also goes before the two screens it
    // refers to.
    Window window;
    Screen screen;
    ViewController other;
    NavigationController navigation{&screen};
};
using StatusScreen = StatusScreenOf<ICloudStatusViewController>;

// A status screen whose cloud sync's last round found what the test says.
class ScreenOfAMerge final : public ICloudStatusViewController {
public:
    // Filled in by the test. readMergeState() hands out a copy, so a later change shows only after
    // the screen has read it again.
    MergeState merge;

protected:
    MergeState readMergeState() const override { return merge; }
};

// The defaults describe another machine that agrees with this one. In the tables, merged = false
// stands for its changes not having been taken in here, and holdsAll = false for it lacking
// changes made here.
CloudSync::Machine machineNamed(const QString &name, bool merged = true, bool holdsAll = true, bool thisMachine = false)
{
    CloudSync::Machine machine;
    machine.id = name.toLower();
    machine.name = name;
    machine.lastWrite = QDateTime::fromSecsSinceEpoch(qint64(kNow) - 5);
    machine.merged = merged;
    machine.holdsAll = holdsAll;
    machine.thisMachine = thisMachine;
    return machine;
}

// Writes a replica of another machine that holds these bookmarks into the shared folder.
bool writePeerReplica(const QString &sharedFolder, const QString &name, const QStringList &ids)
{
    // Stamps the peer's records under its own id, so that the merge can tell them from the changes
    // of this machine.
    HybridLogicalClock clock(QStringLiteral("peer"));
    SyncReplica peer;
    peer.machineId = QStringLiteral("peer");
    peer.machineName = name;
    // The replica counts in milliseconds while kNow is in seconds: 1'800'000'000 becomes
    // 1'800'000'000'000, which needs the 64-bit cast.
    peer.writtenMillis = qint64(kNow) * 1000;
    SyncView lists;
    for (const QString &id : ids)
        lists.bookmarks.append({id, WebcamElement::initNewWebcamTravel(id)->syncRecord()});
    // Turns the plain list of bookmarks into stamped changes in the peer's state; without this the
    // encoded replica would hold no bookmarks.
    peer.state.record(lists, clock);
    // The place under the shared folder where the sync looks for replicas. The folder has to be
    // created first, and the result is false if either the folder or the file cannot be written.
    const QString folder = sharedFolder + QStringLiteral("/Documents/Bookmarks.replicas");
    return QDir().mkpath(folder)
        && ModelFiles::writeAtomically(folder + QStringLiteral("/peer.replica"), SyncReplicaFile::encode(peer));
}

// A program of another device on the group.
struct Peer {
    // The callback captures this object's address, so a Peer must stay where it was built.
    // Datagrams are added to the list as the event loop delivers them.
    Peer()
        : socket([this](const QByteArray &datagram, const QHostAddress &) { heard.append(datagram); })
    {}
    bool open(quint16 port)
    {
        m_port = port;
        // Bind, join, then receive, stopping at the first step that fails. Sharing the port works
        // because ReservedPort holds it in shared mode.
        return socket.bindToPort(port) && socket.joinMulticastGroup(kGroup, kInterface) && socket.beginReceiving();
    }
    bool send(const QByteArray &datagram) { return socket.sendData(datagram, kGroup, m_port); }
    // The statuses heard from one device.
    QList<QJsonObject> statusesOf(const QString &name) const
    {
        // Kept in order of arrival, which lets a test match the n-th status with the n-th send
        // cycle. A datagram that is no JSON object parses to an empty object, whose device name
        // matches no device.
        QList<QJsonObject> statuses;
        for (const QByteArray &datagram : heard) {
            const QJsonObject status = QJsonDocument::fromJson(datagram).object();
            if (status.value("deviceName").toString() == name)
                statuses.append(status);
        }
        return statuses;
    }

    // Declared before the socket, so the list exists before the callback can write to it and is
    // destroyed after the socket.
    QByteArrayList heard;
    UdpMulticastSocket socket;
    quint16 m_port = 0;
};

// True once a status from that name arrived at the present clock time. Comparing the arrival as
// well matters when a device is heard twice: the entry from its first status has an older arrival
// and does not count. The exact comparison works because the clock stands still between advances.
bool hasStatusFrom(const ICloudStatusViewController &screen, const QString &name)
{
    const auto it = screen.connectedDevicesData().constFind(name);
    return it != screen.connectedDevicesData().constEnd() && it->arrival == Clock::secondsSince1970();
}

} // namespace

class tst_ICloudStatusViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void stateOfTheTimes_data();
    void stateOfTheTimes();
    void stateOfTheMerge_data();
    void stateOfTheMerge();
    void twoMachinesWithTheSameListsSayTheSame_data();
    void twoMachinesWithTheSameListsSayTheSame();
    void unreadFilesAreNamedWithTheirReason();
    void rowsAndTextsPerState_data();
    void rowsAndTextsPerState();
    void namesFromTheNetworkShowAsText();
    void machinesThatWroteInTheFolderAreListed();
    void receiving_data();
    void receiving();
    void sendsEveryTwoSecondsOnlyWhileShown();
    void twoScreensSeeEachOther();
    void takenPortKeepsTheStatusLocal();
    void reportMailsTheFreshStatuses_data();
    void reportMailsTheFreshStatuses();

private:
    // init() fills these for each data row and cleanup() empties them, so rows do not see each
    // other's folders, delegate or port.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ReservedPort> m_reserved;
    // Receives the events of RecordingServices, which holds a pointer to it; cleanup() destroys
    // the delegate while this list still exists.
    QStringList m_events;
    // The port that the screen is set to use and that tests open their Peer on.
    // takenPortKeepsTheStatusLocal() replaces it with the port of another socket.
    quint16 m_port = 0;
};

void tst_ICloudStatusViewController::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    // Makes dates written in local time read the same on machines in different time zones.
    qputenv("TZ", "UTC");
}

// The order matters in places: the clock is stopped before times are set, the delegate is created
// before setTimes() writes to it, and the port is reserved before it goes into the settings.
void tst_ICloudStatusViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    // Rows and pushed screens then reach their final place without running through an animation.
    Animator::setDurationsZero(true);
    // Both cycles fall due only as a test moves the clock.
    Clock::setFixedSeconds(kNow);
    // The model is one object for the whole process, so the bookmarks and sync state of an earlier
    // test have to be cleared.
    LocationsList::sharedLocationsList()->resetForTesting();
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_events.clear();
    m_delegate->setLaunchServices(std::make_unique<RecordingServices>(&m_events));
    setTimes(kResponse, kResponse, kLocalData, kWakeUp);
    m_reserved = std::make_unique<ReservedPort>();
    m_port = m_reserved->port();
    QVERIFY(m_port);
    // Written before a test shows its screen, so that the screen opens its socket on the reserved
    // port and on the loopback interface.
    setSetting(Configuration::kCloudStatusPort, m_port);
    setSetting(Configuration::kCloudStatusInterface, kInterface);
    setSetting(Configuration::kDeviceName, QStringLiteral("Alpha"));
    const QString shared = m_paths->root() + QStringLiteral("/shared");
    // The folder has to exist: rowsAndTextsPerState() shows that a missing one counts as a local
    // problem, which would hide the other states.
    QVERIFY(QDir().mkpath(shared));
    setSetting(QString::fromLatin1(CloudContainer::kFolderKey), shared);
}

// The delegate goes first, while the event list and folders it may use still exist. The model and
// the clock are put back because they belong to the whole process.
void tst_ICloudStatusViewController::cleanup()
{
    m_delegate.reset();
    m_reserved.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    Clock::useSystemTime();
    m_paths.reset();
}

// The expected numbers are 0 for no problem with nobody heard, 1 for a problem on this device, 2
// for devices that differ and 3 for devices in sync. Change times and errors of other devices are
// paired by their place in the two lists.
void tst_ICloudStatusViewController::stateOfTheTimes_data()
{
    QTest::addColumn<double>("response");
    QTest::addColumn<double>("cloudData");
    QTest::addColumn<double>("localData");
    QTest::addColumn<double>("wakeUp");
    QTest::addColumn<QList<double>>("othersLocalData");
    QTest::addColumn<QStringList>("othersErrors");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("error");

    const QString noReport = Bundle::localizedString("ICloudStatusViewLocalErrorNoReport"_tk);
    const QString sinceChange = Bundle::localizedString("ICloudStatusViewLocalErrorNoResponseSinceLocalChange"_tk);
    const QString oldData = Bundle::localizedString("ICloudStatusViewLocalErrorOldData"_tk);
    const QString sinceStart = Bundle::localizedString("ICloudStatusViewLocalErrorNoResponseSinceStartup"_tk);
    QTest::newRow("no cloud answer yet") << 0.0 << kResponse << kLocalData << kWakeUp << QList<double>{}
                                         << QStringList{} << 1 << noReport;
    // The local change is newer than the cloud's data and the start is newer than the answer, so
    // other problems would apply as well. With no answer at all, the text about the missing report
    // still wins over them, and over a device that agrees.
    QTest::newRow("no cloud answer yet, a device agrees")
        << 0.0 << 0.0 << kNow << kNow << QList<double>{kNow} << QStringList{QString()} << 1 << noReport;
    QTest::newRow("no problem, nobody heard") << kResponse << kResponse << kLocalData << kWakeUp << QList<double>{}
                                              << QStringList{} << 0 << QString();
    // The answer at kNow - 150 precedes the change at kNow - 100. The cloud's data is as new as
    // the change and the start lies further back at kNow - 300, so this is the one problem that
    // applies.
    QTest::newRow("no answer since the local change")
        << kLocalData - 50 << kLocalData << kLocalData << kWakeUp - 100 << QList<double>{} << QStringList{} << 1
        << sinceChange;
    // The cloud answered after the change, at kNow - 10, yet its newest data is from kNow - 150
    // and so older than the change at kNow - 100.
    QTest::newRow("local data newer than the cloud's, answered since")
        << kResponse << kLocalData - 50 << kLocalData << kWakeUp << QList<double>{} << QStringList{} << 1 << oldData;
    // Both the answer at kNow - 120 and the cloud's data at kNow - 150 are older than the change
    // at kNow - 100. Two problems apply, and the one about old data is the one reported.
    QTest::newRow("local data newer than both: the later test's text")
        << kLocalData - 20 << kLocalData - 50 << kLocalData << kWakeUp << QList<double>{} << QStringList{} << 1
        << oldData;
    // One second is enough: the start lies just after the last answer, although that answer is
    // newer than the local change.
    QTest::newRow("no answer since the start") << kResponse << kResponse << kLocalData << kResponse + 1
                                               << QList<double>{} << QStringList{} << 1 << sinceStart;
    QTest::newRow("two devices equal") << kResponse << kResponse << kLocalData << kWakeUp
                                       << QList<double>{kLocalData} << QStringList{QString()} << 3 << QString();
    // A single device whose change time is one second off puts the whole group out of sync. The
    // error text stays empty, because it describes this device's own problems.
    QTest::newRow("three devices, one with other data")
        << kResponse << kResponse << kLocalData << kWakeUp << QList<double>{kLocalData, kLocalData + 1}
        << QStringList{QString(), QString()} << 2 << QString();
    // The times agree, so it is the problem reported by the other device that gives state 2.
    QTest::newRow("a device with a problem") << kResponse << kResponse << kLocalData << kWakeUp
                                             << QList<double>{kLocalData} << QStringList{QStringLiteral("broken")}
                                             << 2 << QString();
}

// Calls the decision directly with plain values, without a window or a socket.
void tst_ICloudStatusViewController::stateOfTheTimes()
{
    QFETCH(double, response);
    QFETCH(double, cloudData);
    QFETCH(double, localData);
    QFETCH(double, wakeUp);
    QFETCH(QList<double>, othersLocalData);
    QFETCH(QStringList, othersErrors);
    QFETCH(int, state);
    QFETCH(QString, error);

    QList<QJsonObject> others;
    // Gives the devices different names, "Other 0", "Other 1" and so on, and passes each through
    // JSON so that its values have the types a received status has.
    for (qsizetype i = 0; i < othersLocalData.size(); ++i)
        others.append(QJsonDocument::fromJson(statusDatagram(QStringLiteral("Other %1").arg(i), othersLocalData.at(i),
                                                             othersErrors.at(i)))
                          .object());
    // No merge result is passed, so the change times of the devices are compared with each other.
    // stateOfTheMerge() covers the case where one is given.
    const ICloudStatusViewController::SyncState result =
        ICloudStatusViewController::iCloudState({response, cloudData, localData, wakeUp}, others);
    QCOMPARE(result.state, state);
    QCOMPARE(result.errorDescription, error);
}

// Shows how the result of the last sync round takes the place of the comparison of change times.
// Two merged machines are in sync even if nobody is heard, whereas a device that was heard but has
// no replica in the folder, a reported problem, an unmerged machine or an unread file gives state
// 2.
void tst_ICloudStatusViewController::stateOfTheMerge_data()
{
    using Machine = CloudSync::Machine;
    QTest::addColumn<double>("response");
    QTest::addColumn<QList<Machine>>("machines");
    QTest::addColumn<int>("unreadFiles");
    QTest::addColumn<bool>("allMerged");
    // Heard on the network: "name" or "name=problem".
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<int>("state");

    const Machine alpha = machineNamed(QStringLiteral("Alpha"), true, true, true);
    const Machine beta = machineNamed(QStringLiteral("Beta"));
    const QList<Machine> both{alpha, beta};
    // One machine alone has nobody to agree with, so the state is 0 and not 3.
    QTest::newRow("only this machine wrote, nobody heard") << kResponse << QList<Machine>{alpha} << 0 << true
                                                           << QStringList{} << 0;
    QTest::newRow("only this machine wrote, a device heard")
        << kResponse << QList<Machine>{alpha} << 0 << true << QStringList{"Beta"} << 2;
    QTest::newRow("two machines merged, nobody heard") << kResponse << both << 0 << true << QStringList{} << 3;
    // Its newest change time differs (statusDatagram's default is this device's): no matter.
    QTest::newRow("two machines merged, the other heard") << kResponse << both << 0 << true << QStringList{"Beta"} << 3;
    // Beta has written a replica but Gamma has not, so nothing shows that Gamma holds the same
    // lists.
    QTest::newRow("two machines merged, a device heard that never wrote")
        << kResponse << both << 0 << true << QStringList{"Beta", "Gamma"} << 2;
    QTest::newRow("two machines merged, the other reports a problem")
        << kResponse << both << 0 << true << QStringList{"Beta=no folder"} << 2;
    QTest::newRow("the other's changes not merged here")
        << kResponse << QList<Machine>{alpha, machineNamed(QStringLiteral("Beta"), false, true)} << 0 << false
        << QStringList{"Beta"} << 2;
    QTest::newRow("the other lacks changes made here")
        << kResponse << QList<Machine>{alpha, machineNamed(QStringLiteral("Beta"), true, false)} << 0 << false
        << QStringList{} << 2;
    // An unread file may hold the changes of a machine that is not known yet, so it counts even
    // when this machine is the only one listed.
    QTest::newRow("a file not read, no machine besides this")
        << kResponse << QList<Machine>{alpha} << 1 << false << QStringList{} << 2;
    QTest::newRow("a file not read, nothing read at all") << kResponse << QList<Machine>{} << 1 << false
                                                          << QStringList{} << 2;
    QTest::newRow("no answer yet: the local problem first") << 0.0 << both << 0 << true << QStringList{"Beta"} << 1;
}

void tst_ICloudStatusViewController::stateOfTheMerge()
{
    QFETCH(double, response);
    QFETCH(QList<CloudSync::Machine>, machines);
    QFETCH(int, unreadFiles);
    QFETCH(bool, allMerged);
    QFETCH(QStringList, heard);
    QFETCH(int, state);

    // Builds the merge result by hand, so no shared folder has to be read. The names of the unread
    // files are made up as "odd0.replica" and onwards.
    ICloudStatusViewController::MergeState merge;
    merge.machines = machines;
    for (int i = 0; i < unreadFiles; ++i)
        merge.unreadFiles.append({QStringLiteral("odd%1.replica").arg(i), QStringLiteral("not a replica")});
    merge.allMachinesMerged = allMerged;
    QList<QJsonObject> others;
    // Splits "Beta=no folder" into name and problem. For a plain "Beta" the second part is missing
    // and value(1) gives an empty string, which means no problem. The change time lies 30 s after
    // this device's, so a plain comparison of times would give 2 where the merged rows expect 3.
    for (const QString &device : heard) {
        const QStringList parts = device.split(QLatin1Char('='));
        others.append(QJsonDocument::fromJson(statusDatagram(parts.first(), kLocalData + 30, parts.value(1))).object());
    }
    const ICloudStatusViewController::SyncState result =
        ICloudStatusViewController::iCloudState({response, kResponse, kLocalData, kWakeUp}, others, merge);
    QCOMPARE(result.state, state);
}

// Both machines hold the same bookmark, each with its own change time: the first line says they
// hold the same, as the machines below do. When the other lacks a bookmark made here, both say not.
void tst_ICloudStatusViewController::twoMachinesWithTheSameListsSayTheSame_data()
{
    // The other machine's bookmark is the same in the three rows. A bookmark added here is what
    // makes the other one fall behind, since its replica was written without it.
    QTest::addColumn<QStringList>("ownBookmarks");
    QTest::addColumn<bool>("otherHeard");
    QTest::addColumn<int>("state");
    QTest::newRow("the same, the other heard with another change time") << QStringList{} << true << 3;
    QTest::newRow("the same, nobody heard") << QStringList{} << false << 3;
    QTest::newRow("a bookmark made here the other lacks") << QStringList{QStringLiteral("1000000002")} << true << 2;
}

// Takes the whole way from a replica file through a real sync round to the rows on the screen,
// where stateOfTheMerge() feeds the decision with made-up results.
void tst_ICloudStatusViewController::twoMachinesWithTheSameListsSayTheSame()
{
    QFETCH(QStringList, ownBookmarks);
    QFETCH(bool, otherHeard);
    QFETCH(int, state);

    // In place before the sync is switched on, so that its round has the other machine's file to
    // read.
    QVERIFY(writePeerReplica(m_paths->root() + QStringLiteral("/shared"), QStringLiteral("Beta"),
                             {QStringLiteral("1000000001")}));
    LocationsList *model = LocationsList::sharedLocationsList();
    // Empty for the rows that expect agreement: this machine then gets its only bookmark from the
    // merge.
    for (const QString &id : ownBookmarks) {
        auto webcam = WebcamElement::initNewWebcamTravel(id);
        webcam->setTitle(QStringLiteral("Made here"));
        QVERIFY(model->addManualLocation(webcam));
    }
    // The bookmark made here is saved, and the save waited for, before the sync starts.
    model->saveBookmarks();
    QVERIFY(model->waitForSaves());
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    // Runs on every way out of the test, also when one of the checks below returns early. It waits
    // for the running round before switching the sync off, so that no round reaches into
    // cleanup(). The status screen is declared later and is therefore destroyed before this runs.
    const auto stop = qScopeGuard([model] {
        model->cloudSync().waitUntilIdle(60000);
        model->setIsiCloudActivated(false);
    });
    // Two machines are this one and Beta. The list alone is not enough: the round also has to be
    // over, or the screen could be read halfway through it.
    QTRY_VERIFY_WITH_TIMEOUT(model->cloudSync().machines().size() == 2 && !model->cloudSync().isRoundRunning(), 60000);
    // Confirms that the merged bookmark has reached the model, not just the sync's list of
    // machines.
    QTRY_VERIFY_WITH_TIMEOUT(model->isBookmarked(QStringLiteral("1000000001")), 60000);
    // The times the merge leaves: no local problem, and this device's newest change is its own.
    setTimes(kResponse, kResponse, kLocalData, kWakeUp);

    StatusScreen status;
    QVERIFY(status.show());
    if (otherHeard)
        status.screen.didReceiveData(statusDatagram(QStringLiteral("Beta"), kLocalData - 40), QHostAddress::LocalHost);
    // Where Beta is heard, its change time lies 40 s before this device's. Without the merge
    // result that difference alone would mean "not in sync".
    QCOMPARE(status.screen.currentiCloudState(), state);
    const bool same = state == ICloudStatusViewController::StateInSync;
    QCOMPARE(status.text(0, 0), same ? QStringLiteral("All your devices hold the same bookmarks.")
                                     : QStringLiteral("Your devices do not hold the same bookmarks."));
    QCOMPARE(status.cell(0, 0)->rowTextLabel()->palette().color(QPalette::WindowText),
             same ? QColor(Qt::black) : QColor(200, 0, 0));
    // The table has four sections: the state with an optional hint, the devices heard on the
    // network, the machines that wrote in the folder, and the files that could not be read. In
    // sync there is no hint, so the first section has a single row.
    QCOMPARE(status.table()->numberOfRowsInSection(0), same ? 1 : 2);
    // A heading and a line of names, or nothing at all if nobody was heard.
    QCOMPARE(status.table()->numberOfRowsInSection(1), otherHeard ? 2 : 0);
    // A heading and one row for each of the two machines, whether or not the other was heard on
    // the network.
    QCOMPARE(status.table()->numberOfRowsInSection(2), 3);
    QCOMPARE(status.table()->numberOfRowsInSection(3), 0);
    // The machines say the same as the first line.
    QVERIFY2(status.text(2, 1).endsWith(QStringLiteral("all of it is here")), qPrintable(status.text(2, 1)));
    QVERIFY2(status.text(2, 2).startsWith(QStringLiteral("Beta: last wrote ")), qPrintable(status.text(2, 2)));
    QVERIFY2(status.text(2, 2).endsWith(same ? QStringLiteral("all of it is here")
                                             : QStringLiteral("it has not yet taken in changes made here")),
             qPrintable(status.text(2, 2)));
    // Named by state, so the two rows that end in state 3 write the same picture and the later one
    // remains.
    QVERIFY(screenpicture::save(status.window.rootViewController()->view(),
                                TestFolders::output() + QStringLiteral("/cloud-status-machines-%1.png").arg(state)));
}

// Files the last round could not read are named with the reason; past the bound, a row counts the
// rest. A name is shown as plain text on one line.
void tst_ICloudStatusViewController::unreadFilesAreNamedWithTheirReason()
{
    // Uses the screen with a prepared merge result, so that eleven unread files need not be
    // produced on disk.
    StatusScreenOf<ScreenOfAMerge> status;
    status.screen.merge.machines = {machineNamed(QStringLiteral("Alpha"), true, true, true), machineNamed(QStringLiteral("Beta"))};
    const QString future = QStringLiteral("Its stamps lie more than a day ahead of this machine's clock");
    status.screen.merge.unreadFiles.append({QStringLiteral("c0ffee.replica"), future});
    status.screen.merge.unreadFiles.append({QStringLiteral("<b>odd</b>\nname.replica"), QStringLiteral("Not a replica file")});
    // Nine more, "junk0" to "junk8", bring the total to 11 and over the bound on listed files.
    for (int i = 0; i < 9; ++i)
        status.screen.merge.unreadFiles.append({QStringLiteral("junk%1.replica").arg(i), QStringLiteral("Not a replica file")});
    QVERIFY(status.show());
    // Two machines merged, but a file could not be read: the devices may not hold the same.
    QCOMPARE(status.screen.currentiCloudState(), int(ICloudStatusViewController::StateNotInSync));
    QCOMPARE(status.text(0, 0), QStringLiteral("Your devices do not hold the same bookmarks."));
    // A heading, the bounded number of files, and one last row that counts the rest.
    QCOMPARE(status.table()->numberOfRowsInSection(3), 1 + ICloudStatusViewController::kMaxUnreadFileRows + 1);
    QCOMPARE(status.text(3, 0), QStringLiteral("Files in the shared folder this device could not read: 11"));
    QCOMPARE(status.cell(3, 0)->rowTextLabel()->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    QCOMPARE(status.text(3, 1), QStringLiteral("c0ffee.replica: ") + future);
    // The line break in the name has become a space, while the markup stays as typed characters.
    // Otherwise a file name could spread over several lines or change how the row looks.
    QCOMPARE(status.text(3, 2), QStringLiteral("<b>odd</b> name.replica: Not a replica file"));
    QCOMPARE(status.cell(3, 2)->rowTextLabel()->textFormat(), Qt::PlainText);
    // Row 1 is "c0ffee", row 2 the odd name and rows 3 to 8 are "junk0" to "junk5". That makes
    // eight files, so three of the eleven are left for the row below.
    QCOMPARE(status.text(3, 8), QStringLiteral("junk5.replica: Not a replica file"));
    QCOMPARE(status.text(3, 9), QStringLiteral("and 3 more"));
    QCOMPARE(status.table()->rectForRowAtIndexPath(IndexPath(1, 3)).height(), 60);

    // Once the files are read, the rows go and the first line says the devices agree.
    status.screen.merge.unreadFiles.clear();
    status.screen.merge.allMachinesMerged = true;
    // The screen keeps showing what it read last; the changed merge result reaches the rows
    // through this call.
    status.screen.updateData();
    QCOMPARE(status.table()->numberOfRowsInSection(3), 0);
    QCOMPARE(status.text(0, 0), QStringLiteral("All your devices hold the same bookmarks."));
    QVERIFY(status.cover());
}

// The number at the start of each row name is the expected state. An empty byte array means that
// nobody was heard.
void tst_ICloudStatusViewController::rowsAndTextsPerState_data()
{
    QTest::addColumn<double>("response");
    QTest::addColumn<QByteArray>("heard");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("statusTexts");
    QTest::addColumn<QStringList>("deviceTexts");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("sharedFolder"); // "set", "none" or "missing"

    const QString hintProblem = Bundle::localizedString("ICloudStatusViewHintProblem"_tk);
    const QString devices = Bundle::localizedString("ICloudStatusViewConnectedDevices"_tk);
    const QColor gray(128, 128, 128);
    const QColor red(200, 0, 0);
    QTest::newRow("0 nobody heard") << kResponse << QByteArray() << 0
                                    << QStringList{Bundle::localizedString("ICloudStatusViewLocalNoError"_tk),
                                                   Bundle::localizedString("ICloudSatusViewHintNetwork"_tk)}
                                    << QStringList{} << gray << "set";
    // Beta is heard and agrees, yet the list of devices is expected to be empty: a problem on this
    // device comes first and hides it.
    QTest::newRow("1 local problem") << 0.0 << statusDatagram(QStringLiteral("Beta")) << 1
                                     << QStringList{Bundle::localizedString("ICloudStatusViewLocalErrorNoReport"_tk),
                                                    hintProblem}
                                     << QStringList{} << red << "set";
    // A change time five seconds off is all that separates this row from the next one.
    QTest::newRow("2 not in sync") << kResponse << statusDatagram(QStringLiteral("Beta"), kLocalData + 5) << 2
                                   << QStringList{Bundle::localizedString("ICloudStatusViewNetworkNotInSync"_tk),
                                                  hintProblem}
                                   << QStringList{devices, QStringLiteral("Alpha, Beta")} << red << "set";
    QTest::newRow("3 in sync") << kResponse << statusDatagram(QStringLiteral("Beta")) << 3
                               << QStringList{Bundle::localizedString("ICloudStatusViewNetworkIsInSync"_tk)}
                               << QStringList{devices, QStringLiteral("Alpha, Beta")} << QColor(Qt::black) << "set";
    // Without a shared folder nothing will ever answer: the screen says so and names the setting,
    // whatever the times and the other devices say.
    const QStringList noFolder{Bundle::localizedString("ICloudStatusViewLocalErrorNoFolder"_tk),
                               Bundle::localizedString("ICloudStatusViewHintNoFolder"_tk)
                                   .arg(QStringLiteral("CloudContainerFolder"))};
    QTest::newRow("1 no shared folder") << 0.0 << QByteArray() << 1 << noFolder << QStringList{} << red << "none";
    // The times and the other device are as in the row that is in sync, so it is the missing
    // folder alone that leads to state 1.
    QTest::newRow("1 shared folder missing") << kResponse << statusDatagram(QStringLiteral("Beta")) << 1 << noFolder
                                             << QStringList{} << red << "missing";
}

// Shows the screen for one state and compares row counts, texts, heights and colours.
void tst_ICloudStatusViewController::rowsAndTextsPerState()
{
    QFETCH(double, response);
    QFETCH(QByteArray, heard);
    QFETCH(int, state);
    QFETCH(QStringList, statusTexts);
    QFETCH(QStringList, deviceTexts);
    QFETCH(QColor, colour);
    QFETCH(QString, sharedFolder);

    // Done before the screen is built, in place of the existing folder that init() has set: one
    // case leaves the setting empty, the other names a folder that does not exist.
    if (sharedFolder == QLatin1String("none"))
        setSetting(QString::fromLatin1(CloudContainer::kFolderKey), QString());
    else if (sharedFolder == QLatin1String("missing"))
        setSetting(QString::fromLatin1(CloudContainer::kFolderKey), m_paths->root() + QStringLiteral("/gone"));
    setTimes(response, kResponse, kLocalData, kWakeUp);
    StatusScreen status;
    QVERIFY(status.show());
    if (!heard.isEmpty())
        status.screen.didReceiveData(heard, QHostAddress::LocalHost);
    QCOMPARE(status.screen.currentiCloudState(), state);
    QCOMPARE(status.table()->numberOfSections(), 4);
    QCOMPARE(status.table()->numberOfRowsInSection(0), statusTexts.size());
    QCOMPARE(status.table()->numberOfRowsInSection(1), deviceTexts.size());
    // No round read the shared folder: no machine and no unread file is listed.
    QCOMPARE(status.table()->numberOfRowsInSection(2), 0);
    QCOMPARE(status.table()->numberOfRowsInSection(3), 0);
    // The expected height depends on the place of a row in its section. The first section starts
    // with a taller row than the second, and the row after it is 110 high in both.
    const QList<qreal> statusHeights{66, 110};
    const QList<qreal> deviceHeights{44, 110};
    for (int row = 0; row < statusTexts.size(); ++row) {
        QCOMPARE(status.text(0, row), statusTexts.at(row));
        // Checks the final text, so the placeholder in the hint has to have been replaced by the
        // name of the setting.
        if (sharedFolder != QLatin1String("set") && row == 1)
            QVERIFY(status.text(0, row).contains(QStringLiteral("CloudContainerFolder")));
        QCOMPARE(status.table()->rectForRowAtIndexPath(IndexPath(row, 0)).height(), statusHeights.at(row));
        const QColor shown = status.cell(0, row)->rowTextLabel()->palette().color(QPalette::WindowText);
        // Only the first line takes the colour of the state; the hint below it stays grey.
        QCOMPARE(shown, row == 0 ? colour : QColor(128, 128, 128));
    }
    for (int row = 0; row < deviceTexts.size(); ++row) {
        QCOMPARE(status.text(1, row), deviceTexts.at(row));
        QCOMPARE(status.table()->rectForRowAtIndexPath(IndexPath(row, 1)).height(), deviceHeights.at(row));
        QCOMPARE(status.cell(1, row)->rowTextLabel()->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    }
    QCOMPARE(status.cell(0, 0)->reuseIdentifier(), QStringLiteral("twoRowsCenteredTableViewCellIdentifier"));

    // A tap selects nothing.
    QTest::mouseClick(status.cell(0, 0), Qt::LeftButton, {}, QPoint(100, 30));
    QVERIFY(!status.table()->indexPathForSelectedRow().isValid());
    QVERIFY(!status.cell(0, 0)->isSelected());

    // Three rows of the table end in state 1 and use the same file name, so the picture of the
    // last of them remains.
    QVERIFY(screenpicture::save(status.window.rootViewController()->view(),
                                TestFolders::output() + QStringLiteral("/cloud-status-%1.png").arg(state)));
}

// A device name comes from the network and may hold markup. Read as rich text, this one would turn
// bold and refer to a file on this machine, so the label has to be set to plain text.
void tst_ICloudStatusViewController::namesFromTheNetworkShowAsText()
{
    StatusScreen status;
    QVERIFY(status.show());
    const QString name = QStringLiteral("<img src=\"file:///etc/hostname\"><b>Eve</b>");
    status.screen.didReceiveData(statusDatagram(name), QHostAddress::LocalHost);
    // The status agrees with this device, so the screen is in sync and the row with the names is
    // there to be looked at.
    QCOMPARE(status.screen.currentiCloudState(), int(ICloudStatusViewController::StateInSync));
    QLabel *label = status.cell(1, 1)->rowTextLabel();
    QCOMPARE(label->text(), QStringLiteral("Alpha, ") + name);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void tst_ICloudStatusViewController::machinesThatWroteInTheFolderAreListed()
{
    // Another machine's replica in the shared folder, with markup in its name.
    const QString name = QStringLiteral("<b>Eve</b>");
    QVERIFY(writePeerReplica(m_paths->root() + QStringLiteral("/shared"), name, {QStringLiteral("1000000001")}));
    LocationsList *model = LocationsList::sharedLocationsList();
    model->setIsiCloudActivated(true);
    model->loadiCloudData();
    // Waits for the end of the round that read the replica, since the rows below are built from
    // its result.
    QTRY_VERIFY_WITH_TIMEOUT(model->cloudSync().machines().size() == 2 && !model->cloudSync().isRoundRunning(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(model->isBookmarked(QStringLiteral("1000000001")), 60000);

    StatusScreen status;
    QVERIFY(status.show());
    // A heading, this machine and the one that wrote the replica.
    QCOMPARE(status.table()->numberOfRowsInSection(2), 3);
    QCOMPARE(status.text(2, 0), QStringLiteral("Machines that wrote in the shared folder:"));
    QVERIFY2(status.text(2, 1).contains(QStringLiteral("(this machine)")), qPrintable(status.text(2, 1)));
    QVERIFY2(status.text(2, 2).startsWith(name + QStringLiteral(": last wrote ")), qPrintable(status.text(2, 2)));
    QVERIFY(status.text(2, 2).endsWith(QStringLiteral("all of it is here")));
    QCOMPARE(status.cell(2, 2)->rowTextLabel()->textFormat(), Qt::PlainText);
    // Ends the running round before the sync is switched off, so that cleanup() does not remove
    // the folders beneath it.
    model->cloudSync().waitUntilIdle(60000);
    model->setIsiCloudActivated(false);
}

// Most rows send a status that must be dropped, followed by a valid one named "Probe". Once Probe
// is stored, the earlier datagram has been dealt with, so its absence means that it was refused
// and not that it is late.
void tst_ICloudStatusViewController::receiving_data()
{
    QTest::addColumn<QByteArrayList>("datagrams");
    // Seconds the clock moves before each datagram, and after the last.
    QTest::addColumn<QList<double>>("advances");
    QTest::addColumn<double>("afterwards");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("fresh");
    QTest::addColumn<int>("state");

    const QByteArray probe = statusDatagram(QStringLiteral("Probe"));
    // Takes a valid status and replaces one field, so that a wrong type in that field is the one
    // reason left to refuse it. Despite its name it can put in text as well as numbers.
    auto withNumber = [](const char *key, const QJsonValue &value) {
        QJsonObject status = QJsonDocument::fromJson(statusDatagram(QStringLiteral("Typed"))).object();
        status.insert(QLatin1String(key), value);
        return QJsonDocument(status).toJson(QJsonDocument::Compact);
    };
    const QStringList probeOnly{QStringLiteral("Probe")};
    QTest::newRow("not JSON") << QByteArrayList{"{\"deviceName\": \"Broken\"", probe} << QList<double>{0, 0} << 0.0
                              << probeOnly << probeOnly << 3;
    QTest::newRow("no object") << QByteArrayList{"[\"deviceName\", \"Listed\"]", probe} << QList<double>{0, 0}
                               << 0.0 << probeOnly << probeOnly << 3;
    // The change time is one second off on purpose: had the status been counted, the state would
    // be 2 instead of 3.
    QTest::newRow("no device name")
        << QByteArrayList{QJsonDocument(QJsonObject{{"latestLocalData", kLocalData + 1}}).toJson(), probe}
        << QList<double>{0, 0} << 0.0 << probeOnly << probeOnly << 3;
    QTest::newRow("a device name that is no text")
        << QByteArrayList{withNumber("deviceName", 42), probe} << QList<double>{0, 0} << 0.0 << probeOnly
        << probeOnly << 3;
    // A device hears its own multicasts, so a status under its own name must not be listed as
    // another device.
    QTest::newRow("the own name") << QByteArrayList{statusDatagram(QStringLiteral("Alpha"), kLocalData + 1), probe}
                                  << QList<double>{0, 0} << 0.0 << probeOnly << probeOnly << 3;
    // The format 'f' with no decimals gives the digits "1799999901" and no exponent, so the value
    // differs from a valid one in nothing but its JSON type.
    QTest::newRow("a number sent as text")
        << QByteArrayList{withNumber("latestLocalData", QString::number(kLocalData + 1, 'f', 0)), probe}
        << QList<double>{0, 0} << 0.0 << probeOnly << probeOnly << 3;
    QTest::newRow("a text sent as a number") << QByteArrayList{withNumber("errorDescription", 1), probe}
                                             << QList<double>{0, 0} << 0.0 << probeOnly << probeOnly << 3;
    const QString longName(300, QLatin1Char('n'));
    // No Probe is needed, as this status is kept. Its name is cut to the first 256 characters and
    // stored under the shortened form.
    QTest::newRow("a 300-character name") << QByteArrayList{statusDatagram(longName)} << QList<double>{0} << 0.0
                                          << QStringList{longName.left(256)} << QStringList{longName.left(256)}
                                          << 3;
    // Sixteen devices, the first heard again, then a seventeenth: the second is the longest unheard.
    QByteArrayList many;
    QList<double> steps;
    QStringList kept;
    // The number is padded to two digits, because the stored names come back sorted as text:
    // "Device 09" then precedes "Device 10", and the comparison with "Device 08" further down
    // works.
    for (int i = 1; i <= 16; ++i) {
        many.append(statusDatagram(QStringLiteral("Device %1").arg(i, 2, 10, QLatin1Char('0'))));
        steps.append(1);
        if (i != 2)
            kept.append(QStringLiteral("Device %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    many << statusDatagram(QStringLiteral("Device 01")) << statusDatagram(QStringLiteral("Device 17"));
    // One second passes before each of the 18 datagrams, so Device 01 is heard again at 17 s and
    // Device 17 at 18 s.
    steps << 1 << 1;
    kept.append(QStringLiteral("Device 17"));
    // At the end the clock stands at 18 s. Device 08, heard at 8 s, is exactly 10 s old and still
    // counts, while Device 07 is 11 s old and does not.
    QStringList freshOfMany;
    for (const QString &name : kept) {
        // Heard in the last ten seconds: 01 (again), 17 and 08 to 16.
        if (name == QLatin1String("Device 01") || name >= QLatin1String("Device 08"))
            freshOfMany.append(name);
    }
    QTest::newRow("a 17th device") << many << steps << 0.0 << kept << freshOfMany << 3;
    // Freshness goes by the time of arrival on this device's clock. The sender's own timestamp, an
    // hour back, does not make the status old.
    QTest::newRow("a sender's clock an hour behind")
        << QByteArrayList{statusDatagram(QStringLiteral("Slow"), kLocalData, {}, kNow - 3600)} << QList<double>{0}
        << 0.0 << QStringList{QStringLiteral("Slow")} << QStringList{QStringLiteral("Slow")} << 3;
    // The opposite case: a timestamp an hour ahead does not keep a status fresh once 11 s have
    // passed since it arrived.
    QTest::newRow("a sender's clock an hour ahead, 11 s later")
        << QByteArrayList{statusDatagram(QStringLiteral("Fast"), kLocalData, {}, kNow + 3600)} << QList<double>{0}
        << 11.0 << QStringList{QStringLiteral("Fast")} << QStringList{} << 0;
    // This row and the next mark the limit. At 10 s a status still counts; at 11 s it remains
    // stored but is left out of the state, which falls back to 0.
    QTest::newRow("an arrival 10 s ago") << QByteArrayList{statusDatagram(QStringLiteral("Beta"))}
                                         << QList<double>{0} << 10.0 << QStringList{QStringLiteral("Beta")}
                                         << QStringList{QStringLiteral("Beta")} << 3;
    QTest::newRow("an arrival 11 s ago") << QByteArrayList{statusDatagram(QStringLiteral("Beta"))}
                                         << QList<double>{0} << 11.0 << QStringList{QStringLiteral("Beta")}
                                         << QStringList{} << 0;
}

// Sends the datagrams of a row from a second socket, moving the clock in between, and then
// compares what is stored, what is fresh and the resulting state.
void tst_ICloudStatusViewController::receiving()
{
    QFETCH(QByteArrayList, datagrams);
    QFETCH(QList<double>, advances);
    QFETCH(double, afterwards);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, fresh);
    QFETCH(int, state);

    StatusScreen status;
    QVERIFY(status.show());
    // If the socket had failed to open, the rows that expect a refusal would say nothing about the
    // screen's checks.
    QVERIFY(!status.screen.socketError());
    Peer peer;
    QVERIFY(peer.open(m_port));
    for (qsizetype i = 0; i < datagrams.size(); ++i) {
        // Moved before the send, so the arrival is noted at the new time.
        Clock::advance(advances.at(i));
        QVERIFY(peer.send(datagrams.at(i)));
        // A status the screen keeps arrives before the clock moves on; the last one is always kept,
        // and every datagram before it came first.
        const QJsonObject sent = QJsonDocument::fromJson(datagrams.at(i)).object();
        // Shortened as the screen does it, so that the 300-character name is found in the list. A
        // name that is not text reads as empty, is not in the list and is not waited for.
        const QString name = sent.value("deviceName").toString().left(256);
        if (stored.contains(name))
            QTRY_VERIFY_WITH_TIMEOUT(hasStatusFrom(status.screen, name), kTimeout);
    }
    Clock::advance(afterwards);
    // The state as of now, not as of the last 2 s cycle.
    status.screen.updateData();
    // The keys come sorted by name, so the lists in the table have to be in that order too.
    QCOMPARE(status.screen.connectedDevicesData().keys(), stored);
    QCOMPARE(status.screen.freshDeviceNames(), fresh);
    QCOMPARE(status.screen.currentiCloudState(), state);
    // Whatever the row sent, an entry that was stored has a bounded name and a real number as its
    // change time, on which the comparison of devices relies.
    for (const ICloudStatusViewController::DeviceStatus &device : status.screen.connectedDevicesData()) {
        QVERIFY(device.status.value("deviceName").toString().size() <= 256);
        QVERIFY(device.status.value("latestLocalData").isDouble());
    }
}

// Listens as another device on the group and counts the statuses as the clock is moved on.
void tst_ICloudStatusViewController::sendsEveryTwoSecondsOnlyWhileShown()
{
    Peer peer;
    // Opened before the screen is shown, because the first status goes out on showing, without the
    // clock having moved.
    QVERIFY(peer.open(m_port));
    StatusScreen status;
    QVERIFY(status.show());
    QTRY_COMPARE_WITH_TIMEOUT(peer.statusesOf("Alpha").size(), 1, kTimeout);
    Clock::advance(2.0);
    QTRY_COMPARE_WITH_TIMEOUT(peer.statusesOf("Alpha").size(), 2, kTimeout);
    // Split in two to stop just short of the due time. The check below that the third timestamp is
    // kNow + 4 shows that the status waited for the last tenth of a second.
    Clock::advance(1.9);
    Clock::advance(0.1);
    QTRY_COMPARE_WITH_TIMEOUT(peer.statusesOf("Alpha").size(), 3, kTimeout);

    const DeviceDescription device = DeviceDescription::current(QStringLiteral("Alpha"));
    const QList<QJsonObject> statuses = peer.statusesOf("Alpha");
    const QStringList numbers{"lastiCloudResponse", "latestiCloudData", "latestLocalData", "lastAppWakeUp", "timestamp"};
    const QStringList texts{"errorDescription", "deviceName", "deviceModel", "systemVersion", "appVersion", "appBuild"};
    for (int i = 0; i < statuses.size(); ++i) {
        const QJsonObject &sent = statuses.at(i);
        // With eleven names expected and each looked up below, an equal count means that no
        // further field is sent.
        QCOMPARE(sent.keys().size(), numbers.size() + texts.size());
        for (const QString &key : numbers)
            QVERIFY2(sent.value(key).isDouble(), qPrintable(key));
        for (const QString &key : texts)
            QVERIFY2(sent.value(key).isString(), qPrintable(key));
        // The three sends carry kNow, kNow + 2 and kNow + 4, so the timestamp is taken anew for
        // each and not once when the screen appears.
        QCOMPARE(sent.value("timestamp").toDouble(), kNow + 2 * i);
        QCOMPARE(sent.value("lastiCloudResponse").toDouble(), kResponse);
        QCOMPARE(sent.value("latestiCloudData").toDouble(), kResponse);
        QCOMPARE(sent.value("latestLocalData").toDouble(), kLocalData);
        QCOMPARE(sent.value("lastAppWakeUp").toDouble(), kWakeUp);
        QCOMPARE(sent.value("errorDescription").toString(), QString());
        QCOMPARE(sent.value("deviceModel").toString(), ICloudStatusViewController::getDevicePlatform());
        QCOMPARE(sent.value("systemVersion").toString(), device.systemVersion);
        QCOMPARE(sent.value("appVersion").toString(), device.appVersion);
        QCOMPARE(sent.value("appBuild").toString(), device.appBuild);
    }

    QVERIFY(status.cover());
    QCOMPARE(DelayedCall::pendingCount(&status.screen), 0);
    // A send that was on its way as the screen went sends nothing and starts no new cycle.
    status.screen.sendData();
    // The direct call above must not start the cycle again, or the hidden screen would keep
    // sending.
    QCOMPARE(DelayedCall::pendingCount(&status.screen), 0);
    // Long enough for five more cycles, had one still been running.
    Clock::advance(10.0);
    // A later message to wait for. Once the first peer has heard it, a status sent before it would
    // have arrived too, so a count of three is final and no fixed pause is needed.
    Peer marker;
    QVERIFY(marker.open(m_port));
    QVERIFY(marker.send(statusDatagram(QStringLiteral("Marker"))));
    QTRY_COMPARE_WITH_TIMEOUT(peer.statusesOf("Marker").size(), 1, kTimeout);
    QCOMPARE(peer.statusesOf("Alpha").size(), 3);
    // The visit is reported a single time, however many cycles ran while the screen was shown.
    QCOMPARE(m_events, QStringList{QStringLiteral("iCloudStatus")});
}

// Two screens in one process stand for two devices. Both use the reserved port, and what they
// learn of each other goes through the sockets.
void tst_ICloudStatusViewController::twoScreensSeeEachOther()
{
    StatusScreen alpha;
    QVERIFY(alpha.show());
    // Changed after the first screen was shown. The checks below expect that one to keep "Alpha",
    // while the second takes the new name.
    setSetting(Configuration::kDeviceName, QStringLiteral("Beta"));
    StatusScreen beta;
    QVERIFY(beta.show());
    QCOMPARE(alpha.screen.deviceName(), QStringLiteral("Alpha"));
    QCOMPARE(beta.screen.deviceName(), QStringLiteral("Beta"));
    // Alpha sent before Beta listened; it hears Beta's first status, Beta Alpha's next.
    QTRY_VERIFY_WITH_TIMEOUT(alpha.screen.connectedDevicesData().contains("Beta"), kTimeout);
    // Brings on the next send cycle, with which Alpha's status reaches the screen that was not yet
    // listening for the first.
    Clock::advance(2.0);
    QTRY_VERIFY_WITH_TIMEOUT(beta.screen.connectedDevicesData().contains("Alpha"), kTimeout);
    QCOMPARE(alpha.screen.currentiCloudState(), int(ICloudStatusViewController::StateInSync));
    QCOMPARE(beta.screen.currentiCloudState(), int(ICloudStatusViewController::StateInSync));
    // Both hear their own multicasts as well, and neither may list itself.
    QCOMPARE(alpha.screen.connectedDevicesData().keys(), QStringList{"Beta"});
    QCOMPARE(beta.screen.connectedDevicesData().keys(), QStringList{"Alpha"});
    // The screen puts its own name first and the others after it, so the same two devices read
    // differently on each.
    QCOMPARE(alpha.text(1, 1), QStringLiteral("Alpha, Beta"));
    QCOMPARE(beta.text(1, 1), QStringLiteral("Beta, Alpha"));
}

// When the port cannot be bound, the screen still has to show this device's own state, and it must
// not send.
void tst_ICloudStatusViewController::takenPortKeepsTheStatusLocal()
{
    // Another program bound the port for itself, and listens on the group.
    QUdpSocket plain;
    // Bound without the share flag, unlike ReservedPort, so a second socket is refused this port
    // even if it asks to share it.
    QVERIFY(plain.bind(QHostAddress::AnyIPv4, 0));
    QVERIFY(plain.joinMulticastGroup(kGroup, QNetworkInterface::interfaceFromName(kInterface)));
    // Replaces the port from init(), which stays reserved but is not used by the screen here.
    m_port = plain.localPort();
    setSetting(Configuration::kCloudStatusPort, m_port);
    StatusScreen status;
    QVERIFY(status.show());
    QVERIFY(status.screen.socketError());
    // Asks about the send cycle by name, because other delayed calls of the screen may be waiting.
    QCOMPARE(DelayedCall::pendingCount(&status.screen, QStringLiteral("sendData")), 0);
    // Two send cycles' worth of time, in which a status would have gone out.
    Clock::advance(4.0);
    QCOMPARE(status.screen.currentiCloudState(), int(ICloudStatusViewController::StateNoProblem));
    QCOMPARE(status.table()->numberOfRowsInSection(0), 2);
    QCOMPARE(status.table()->numberOfRowsInSection(1), 0);

    // The program hears a marker sent after the screen's first cycles, and nothing before it.
    UdpMulticastSocket marker({});
    // The sender needs a port of its own, since the one it sends to is held exclusively.
    const ReservedPort markerPort;
    QVERIFY(marker.bindToPort(markerPort.port()));
    QVERIFY(marker.joinMulticastGroup(kGroup, kInterface));
    QVERIFY(marker.sendData("marker", kGroup, m_port));
    QTRY_VERIFY_WITH_TIMEOUT(plain.hasPendingDatagrams(), kTimeout);
    // The first datagram in the queue has to be the marker: a status sent earlier by the screen
    // would have been read in its place.
    QCOMPARE(plain.receiveDatagram().data(), QByteArray("marker"));
    QVERIFY(!plain.hasPendingDatagrams());
    QVERIFY(status.cover());
}

void tst_ICloudStatusViewController::reportMailsTheFreshStatuses_data()
{
    QTest::addColumn<bool>("mailProgram");
    QTest::newRow("mail program") << true;
    QTest::newRow("nothing to send it with") << false;
}

// Taps the report button and checks the mail handed to the mail program, or the alert shown when
// there is none.
void tst_ICloudStatusViewController::reportMailsTheFreshStatuses()
{
    QFETCH(bool, mailProgram);

    // The launcher knows just the programs named here; with an empty set there is nothing to send
    // the mail with.
    RecordingLauncher launcher(mailProgram ? QSet<QString>{QStringLiteral("xdg-email")} : QSet<QString>{});
    DesktopLauncher::setShared(&launcher);
    // Takes the local launcher out of its global place on every way out of the test. The guard is
    // declared after the launcher and so runs before it is destroyed.
    const auto restore = qScopeGuard([] { DesktopLauncher::setShared(nullptr); });
    setSetting(Configuration::kSupportMailAddress, QStringLiteral("support@dederu.example"));
    // The cloud's data is 50 s older than the local change, which gives this device a problem of
    // its own that the mail has to quote.
    setTimes(kResponse, kLocalData - 50, kLocalData, kWakeUp);
    StatusScreen status;
    QVERIFY(status.show());
    Peer peer;
    QVERIFY(peer.open(m_port));
    QVERIFY(peer.send(statusDatagram(QStringLiteral("Stale"))));
    QTRY_VERIFY_WITH_TIMEOUT(hasStatusFrom(status.screen, "Stale"), kTimeout);
    // Makes the first status 11 s old, one second past the limit, so it must be missing from the
    // mail while the next one is in it.
    Clock::advance(11.0);
    // A "%1" inside the name would be swallowed or filled in if the mail text were put together by
    // replacing placeholders one after another.
    QVERIFY(peer.send(statusDatagram(QStringLiteral("Fresh %1"), kLocalData, QStringLiteral("remote problem"))));
    QTRY_VERIFY_WITH_TIMEOUT(hasStatusFrom(status.screen, "Fresh %1"), kTimeout);

    QVERIFY(status.screen.navigationItem()->rightBarButtonItem() == status.screen.reportItem());
    QTest::mouseClick(status.screen.reportItem()->barWidget(), Qt::LeftButton);

    const QString title = Bundle::localizedString("ICloudStatusViewTitle"_tk);
    // Without a mail program the user gets an alert with the general text and the reason, and no
    // program is started.
    if (!mailProgram) {
        QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
        AlertView *alert = ButtonPanel::visiblePanelsOf<AlertView>().first();
        QCOMPARE(alert->title(), title);
        QVERIFY(alert->message().startsWith(Bundle::localizedString("ICloudStatusViewReportFailed"_tk)));
        QVERIFY(alert->message().contains(Bundle::localizedString("MailProblemNoMailProgram"_tk)));
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        QVERIFY(launcher.starts().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
    const QStringList arguments = launcher.starts().first().arguments;
    // The value follows its option. If the option were missing, indexOf() would give -1 and the
    // first argument would be compared instead, which fails.
    QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("--subject")) + 1), title);
    QCOMPARE(arguments.last(), QStringLiteral("support@dederu.example"));
    const DeviceDescription device = DeviceDescription::current(QStringLiteral("Alpha"));
    const auto date = [](double seconds) { return QDateTime::fromSecsSinceEpoch(qint64(seconds)).toString(Qt::TextDate); };
    // This device comes first, with the error text of its old data, then the fresh device with its
    // own values. A start time of 0, as statusDatagram() sends it, appears as "-" and not as a
    // date in 1970, and a device without a problem keeps an empty error line. "Stale" does not
    // occur.
    const QString expected =
        QStringLiteral("Requesting support for Dederu+ cloud sync problem:\n\n") + QStringLiteral("Alpha (")
        + device.deviceModel + QStringLiteral(", ") + device.systemVersion + QStringLiteral(", ") + device.appVersion
        + QStringLiteral(" Build ") + device.appBuild + QStringLiteral(")\n  Last App Wakeup: ") + date(kWakeUp)
        + QStringLiteral("\n  Last Cloud Response: ") + date(kResponse) + QStringLiteral("\n  Latest Cloud Data: ")
        + date(kLocalData - 50) + QStringLiteral("\n  Latest Local Data: ") + date(kLocalData)
        + QStringLiteral("\n  Error: ") + Bundle::localizedString("ICloudStatusViewLocalErrorOldData"_tk)
        + QStringLiteral("\n\n")
        // The name's "%1" stays as it came.
        + QStringLiteral("Fresh %1 (Model X, Linux 1, 2.0 Build 20)\n  Last App Wakeup: -\n  Last Cloud Response: ")
        + date(kResponse) + QStringLiteral("\n  Latest Cloud Data: ") + date(kResponse)
        + QStringLiteral("\n  Latest Local Data: ") + date(kLocalData) + QStringLiteral("\n  Error: \n\n");
    QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("--body")) + 1), expected);
}

QTEST_MAIN(tst_ICloudStatusViewController)
#include "tst_ICloudStatusViewController.moc"
