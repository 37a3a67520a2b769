#pragma once

#include "DataModel/CloudSync.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <optional>

#include "Interface/ZRViewController.h"
#include "Services/DeviceDescription.h"
#include "UI/TableView.h"

class TwoRowsCenteredTableViewCell;
class UdpMulticastSocket;
class ZRBarButtonItem;

// Whether bookmark sync through the shared folder works on this device, and whether the user's
// other devices hold the same data. While the screen is shown it sends this device's status to the
// local network every 2 s, hears the statuses of the others, and says in one line whether this
// device has a problem, the devices differ, or all agree. "Report" mails every status to support.
class ICloudStatusViewController : public ZRViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    // What currentiCloudState holds.
    enum ICloudState {
        StateNoProblem = 0,     // no local problem, no other device heard from
        StateLocalProblem = 1,  // errorDescription names it
        StateNotInSync = 2,     // a device heard from has a problem or other data
        StateInSync = 3,        // every device heard from agrees
    };

    static constexpr double kCycleSeconds = 2.0;
    // A status counts for this long after it arrived, by this device's clock.
    static constexpr double kFreshSeconds = 10.0;
    // Anyone on the network may send: what one device sends, and how many are kept, is bounded.
    static constexpr int kMaxDevices = 16;
    static constexpr int kMaxTextLength = 256;
    // Files the shared folder holds in any number: the rows name this many, a last row counts the rest.
    static constexpr int kMaxUnreadFileRows = 8;

    // The model's and the delegate's times, in whole seconds.
    struct LocalTimes {
        double lastiCloudResponse = 0;
        double latestiCloudData = 0;
        double latestLocalData = 0;
        double lastAppWakeUp = 0;
    };
    struct SyncState {
        int state = StateNoProblem;
        QString errorDescription;
    };
    // What the last round of the cloud sync found in the shared folder: the one truth on whether the
    // devices hold the same lists, once a round has read the folder.
    struct MergeState {
        QList<CloudSync::Machine> machines;
        QList<CloudSync::UnreadFile> unreadFiles;
        bool allMachinesMerged = false;
        bool isKnown() const { return !machines.isEmpty() || !unreadFiles.isEmpty(); }
    };
    // The state of this device against the others: local problems from this device's times; then,
    // once a round has read the shared folder, whether every machine holds everything (a device heard
    // on the network that never wrote there, or that reports a problem, holds other lists); before
    // that, the others' newest change times against this device's.
    static SyncState iCloudState(const LocalTimes &times, const QList<QJsonObject> &freshStatuses,
                                 const MergeState &merge);
    static SyncState iCloudState(const LocalTimes &times, const QList<QJsonObject> &freshStatuses)
    {
        return iCloudState(times, freshStatuses, MergeState());
    }
    // The status a datagram carries: a JSON object with a string "deviceName", every known field of
    // its type (unknown ones dropped) and texts cut to kMaxTextLength; none otherwise.
    static std::optional<QJsonObject> checkedStatus(const QByteArray &datagram);

    explicit ICloudStatusViewController(QObject *parent = nullptr);
    ~ICloudStatusViewController() override;

    double lastiCloudResponse() const { return m_lastiCloudResponse; }
    double latestiCloudData() const { return m_latestiCloudData; }
    double latestLocalData() const { return m_latestLocalData; }
    double lastAppWakeUp() const { return m_lastAppWakeUp; }
    QString errorDescription() const { return m_errorDescription; }
    bool socketError() const { return m_socketError; }
    int currentiCloudState() const { return m_currentiCloudState; }
    // The last status of every other device by its name, with when it arrived.
    struct DeviceStatus {
        QJsonObject status;
        double arrival = 0;
    };
    const QMap<QString, DeviceStatus> &connectedDevicesData() const { return m_connectedDevicesData; }
    // The names of the devices heard from in the last kFreshSeconds, and their statuses.
    QStringList freshDeviceNames() const;

    TableView *tableView() const { return m_tableView; }
    ZRBarButtonItem *reportItem() const { return m_reportItem; }

    // The name this device goes by (the setting as the screen last appeared), and the status it
    // sends now.
    QString deviceName() const { return m_device.deviceName; }
    QJsonObject statusMessage() const;
    // The text "Report" mails.
    QString supportText() const;

    void updateData();
    void sendData();
    static QString getDevicePlatform();
    void contactSupport();
    void didReceiveData(const QByteArray &datagram, const QHostAddress &sender);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // TableViewDataSource and TableViewDelegate
    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    qreal heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    // The cloud sync's last round, as the model's cloud sync tells it.
    virtual MergeState readMergeState() const;

private:
    void readDevice();
    void openSocket();
    void closeSocket();
    QList<QJsonObject> freshStatuses() const;
    bool isFresh(const DeviceStatus &device) const;

    double m_lastiCloudResponse = 0;
    double m_latestiCloudData = 0;
    double m_latestLocalData = 0;
    double m_lastAppWakeUp = 0;
    QString m_errorDescription;
    bool m_socketError = false;
    QMap<QString, DeviceStatus> m_connectedDevicesData;
    QPointer<UdpMulticastSocket> m_socket;
    int m_currentiCloudState = StateNoProblem;
    bool m_noSharedFolder = false;
    QPointer<TableView> m_tableView;
    QPointer<ZRBarButtonItem> m_reportItem;
    // Between appearing and disappearing: the only time the cycles run and anything is sent.
    bool m_shown = false;
    bool m_socketOpen = false;
    QHostAddress m_group;
    quint16 m_port = 0;
    QString m_interface;
    DeviceDescription m_device;
    // The last round's machines (this one first) and the files it could not read.
    MergeState m_merge;
};
