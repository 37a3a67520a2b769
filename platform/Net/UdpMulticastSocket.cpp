/*
 * Receives UDP datagrams, multicast ones included, and passes each one's bytes and sender address
 * to a callback; it also sends datagrams from the same socket. A port must be bound before groups
 * are joined, receiving begins or data is sent, and each of these calls checks that first. Reading
 * is driven by the socket's readyRead signal and can be paused without giving up the port. Closing
 * is allowed from within the callback, which is why the socket's deletion may be put off.
 */
#include "UdpMulticastSocket.h"

#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QUdpSocket>

#include "Services/Logger.h"

namespace {

LogLevel s_udpMulticastSocketLog{"UdpMulticastSocket"};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

UdpMulticastSocket::UdpMulticastSocket(ReceiveCallback callback, QObject *parent)
    : QObject(parent)
    , m_callback(std::move(callback))
{}

UdpMulticastSocket::~UdpMulticastSocket()
{
    close();
}

void UdpMulticastSocket::dropSocket()
{
    if (!m_socket)
        return;
    QUdpSocket *socket = m_socket;
    // Cleared before the socket closes, so code that runs during the close already finds this
    // object unbound.
    m_socket = nullptr;
    socket->close();
    // Inside the socket's own signal it must outlive the signal, and this object may be going.
    if (m_reading) {
        // Without a parent, the socket is not deleted as a child if this object is destroyed
        // during the callback; deleteLater() frees it once control is back in the event loop.
        socket->setParent(nullptr);
        socket->deleteLater();
    } else {
        delete socket;
    }
}

bool UdpMulticastSocket::bindToPort(quint16 port, QString *error)
{
    // Binding again starts over: the old socket goes with its group memberships, and receiving
    // must be begun anew.
    close();
    m_socket = new QUdpSocket(this);
    // ShareAddress lets every program on the host bind the port and hear the group; a program that
    // bound it exclusively keeps it, and this bind then fails.
    if (!m_socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        // The error text is read before close(), which deletes the socket that holds it.
        setError(error, QStringLiteral("Cannot bind UDP port %1: %2").arg(port).arg(m_socket->errorString()));
        close();
        return false;
    }
    return true;
}

bool UdpMulticastSocket::interfaceNamed(const QString &name, QNetworkInterface *found, QString *error) const
{
    *found = QNetworkInterface();
    // An empty name succeeds with an invalid interface, which the callers take as leaving the
    // choice to the system.
    if (name.isEmpty())
        return true;
    *found = QNetworkInterface::interfaceFromName(name);
    if (!found->isValid()) {
        setError(error, QStringLiteral("No network interface named \"%1\"").arg(name));
        return false;
    }
    return true;
}

bool UdpMulticastSocket::joinMulticastGroup(const QHostAddress &group, const QString &interfaceName, QString *error)
{
    if (!isBound()) {
        setError(error, QStringLiteral("Cannot join %1: the socket is not bound").arg(group.toString()));
        return false;
    }
    QNetworkInterface interface;
    if (!interfaceNamed(interfaceName, &interface, error))
        return false;
    const bool joined = interface.isValid() ? m_socket->joinMulticastGroup(group, interface)
                                            : m_socket->joinMulticastGroup(group);
    if (!joined) {
        setError(error, QStringLiteral("Cannot join %1: %2").arg(group.toString(), m_socket->errorString()));
        return false;
    }
    // Multicast datagrams sent from here on leave through this interface too. After joins on
    // several named interfaces, the last one joined decides.
    if (interface.isValid())
        m_socket->setMulticastInterface(interface);
    return true;
}

bool UdpMulticastSocket::leaveMulticastGroup(const QHostAddress &group, const QString &interfaceName, QString *error)
{
    if (!isBound()) {
        setError(error, QStringLiteral("Cannot leave %1: the socket is not bound").arg(group.toString()));
        return false;
    }
    QNetworkInterface interface;
    if (!interfaceNamed(interfaceName, &interface, error))
        return false;
    // Membership is held per interface, so a group joined on a named interface is left with that
    // same name.
    const bool left = interface.isValid() ? m_socket->leaveMulticastGroup(group, interface)
                                          : m_socket->leaveMulticastGroup(group);
    if (!left) {
        setError(error, QStringLiteral("Cannot leave %1: %2").arg(group.toString(), m_socket->errorString()));
        return false;
    }
    return true;
}

bool UdpMulticastSocket::beginReceiving(QString *error)
{
    if (!isBound()) {
        setError(error, QStringLiteral("Cannot receive: the socket is not bound"));
        return false;
    }
    // A second connection would run readPending() twice for each signal.
    if (m_receiving)
        return true;
    m_receiving = true;
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpMulticastSocket::readPending);
    // What came while paused raised no signal that is still to come.
    if (m_socket->hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &UdpMulticastSocket::readPending, Qt::QueuedConnection);
    return true;
}

void UdpMulticastSocket::pauseReceiving()
{
    if (m_socket)
        disconnect(m_socket, &QUdpSocket::readyRead, this, &UdpMulticastSocket::readPending);
    // The socket stays bound and in its groups. Clearing the flag also stops a readPending() that
    // is already queued, or one whose callback called this, before it takes another datagram.
    m_receiving = false;
}

void UdpMulticastSocket::close()
{
    pauseReceiving();
    dropSocket();
}

bool UdpMulticastSocket::isBound() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

quint16 UdpMulticastSocket::localPort() const
{
    // After a bind to port 0 this is the port the system picked.
    return m_socket ? m_socket->localPort() : 0;
}

bool UdpMulticastSocket::sendData(const QByteArray &data, const QHostAddress &host, quint16 port)
{
    if (!isBound()) {
        DDLogWarn(s_udpMulticastSocketLog, QStringLiteral("Not sent to %1:%2: the socket is not bound").arg(host.toString()).arg(port));
        return false;
    }
    // A failed write returns -1, which no size equals; an empty datagram returns 0 and counts as
    // sent. True means the system took the datagram, not that it arrived.
    if (m_socket->writeDatagram(data, host, port) != data.size()) {
        DDLogWarn(s_udpMulticastSocketLog, QStringLiteral("Not sent to %1:%2: %3").arg(host.toString()).arg(port).arg(m_socket->errorString()));
        return false;
    }
    return true;
}

void UdpMulticastSocket::readPending()
{
    // The callback may close this socket, or delete its owner and with it this object.
    const QPointer<UdpMulticastSocket> self(this);
    // A socket dropped from here on waits for the signal that runs this to end.
    m_reading = true;
    // The guard tests its own copy of the pointer, so nothing is written to this object once the
    // callback has deleted it.
    const auto done = qScopeGuard([this, self] {
        if (self)
            m_reading = false;
    });
    // Each condition is tested again after every callback, self first because the others read
    // members. A callback that pauses or closes ends the loop; one that binds and begins receiving
    // again lets it go on with the new socket.
    while (self && m_receiving && m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // Leaving the loop here keeps a failing read from being retried endlessly while its
        // datagram stays pending.
        if (!datagram.isValid())
            break;
        if (m_callback)
            m_callback(datagram.data(), datagram.senderAddress());
    }
}
