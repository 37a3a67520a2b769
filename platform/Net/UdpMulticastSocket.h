#pragma once

#include <functional>

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QObject>
#include <QPointer>
#include <QString>

class QUdpSocket;

// A UDP socket for multicast among programs on the local network: it binds a port that other
// programs on the host share (each of them receives every datagram to the port), joins and leaves
// groups on one interface, and sends to a group. Datagrams arrive one callback each, on the thread
// the socket lives on (the main thread), while receiving is on.
//
// Steps that fail answer false with a sentence in `error`; a socket that failed stays usable for
// close and the next bind.
class UdpMulticastSocket final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UdpMulticastSocket)

public:
    using ReceiveCallback = std::function<void(const QByteArray &datagram, const QHostAddress &sender)>;

    explicit UdpMulticastSocket(ReceiveCallback callback, QObject *parent = nullptr);
    ~UdpMulticastSocket() override;

    // Binds every IPv4 address of the host at the port, shared with other programs. An earlier bind
    // is closed first.
    bool bindToPort(quint16 port, QString *error = nullptr);
    // The interface by name ("lo", "eth0"), or the system's choice when the name is empty. Multicast
    // that this socket sends goes out on the interface of the last group joined.
    bool joinMulticastGroup(const QHostAddress &group, const QString &interfaceName, QString *error = nullptr);
    bool leaveMulticastGroup(const QHostAddress &group, const QString &interfaceName, QString *error = nullptr);

    // Datagrams that came while paused wait in the system's buffer and arrive once receiving begins
    // again.
    bool beginReceiving(QString *error = nullptr);
    void pauseReceiving();
    bool isReceiving() const { return m_receiving; }

    void close();
    bool isBound() const;
    quint16 localPort() const;

    // A datagram is taken by the system at once or refused, so there is nothing to wait for; a
    // refusal is logged and answered false.
    bool sendData(const QByteArray &data, const QHostAddress &host, quint16 port);

private:
    bool interfaceNamed(const QString &name, QNetworkInterface *found, QString *error) const;
    void readPending();
    void dropSocket();

    ReceiveCallback m_callback;
    QPointer<QUdpSocket> m_socket;
    bool m_receiving = false;
    bool m_reading = false;
};
