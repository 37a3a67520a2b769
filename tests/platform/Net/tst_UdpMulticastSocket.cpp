#include <memory>

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include "Net/UdpMulticastSocket.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Traffic stays on the loopback interface.
const QString kInterface = QStringLiteral("lo");
const QHostAddress kGroup(QStringLiteral("224.0.0.1"));

// A port no program holds now.
// A port of this test alone while the object lives: it holds the port shared, so the sockets under
// test bind it too, while other programs asking for a free port (other tests running at once) get
// another.
class ReservedPort final {
public:
    ReservedPort() { m_holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint); }
    quint16 port() const { return m_holder.localPort(); }

private:
    QUdpSocket m_holder;
};

// A socket on the group that keeps what it hears.
struct Listener {
    Listener()
        : socket([this](const QByteArray &datagram, const QHostAddress &) { heard.append(datagram); })
    {}
    bool open(quint16 port, QString *error = nullptr)
    {
        return socket.bindToPort(port, error) && socket.joinMulticastGroup(kGroup, kInterface, error)
               && socket.beginReceiving(error);
    }
    QByteArrayList heard;
    UdpMulticastSocket socket;
};

} // namespace

class tst_UdpMulticastSocket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyProgramOnThePortHearsTheGroup();
    void pausedReceivingKeepsDatagramsUntilItBeginsAgain();
    void leavingAndClosingEndReceiving();
    void failuresAreAnswered();
    void aCallbackMayCloseItsSocket();
};

void tst_UdpMulticastSocket::everyProgramOnThePortHearsTheGroup()
{
    const ReservedPort reserved;
    const quint16 port = reserved.port();
    QVERIFY(port);
    Listener first;
    Listener second;
    QString error;
    QVERIFY2(first.open(port, &error), qPrintable(error));
    QVERIFY2(second.open(port, &error), qPrintable(error));
    QCOMPARE(first.socket.localPort(), port);

    // The sender hears itself too: the group loops back to every member on the host.
    QVERIFY(first.socket.sendData("one", kGroup, port));
    QVERIFY(first.socket.sendData("two", kGroup, port));
    QTRY_COMPARE_WITH_TIMEOUT(first.heard, (QByteArrayList{"one", "two"}), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(second.heard, (QByteArrayList{"one", "two"}), kTimeout);
}

void tst_UdpMulticastSocket::pausedReceivingKeepsDatagramsUntilItBeginsAgain()
{
    const ReservedPort reserved;
    const quint16 port = reserved.port();
    Listener listener;
    Listener sender;
    QVERIFY(listener.open(port));
    QVERIFY(sender.open(port));
    listener.socket.pauseReceiving();
    QVERIFY(!listener.socket.isReceiving());
    QVERIFY(sender.socket.sendData("while paused", kGroup, port));
    // The sender's own copy shows the datagram went round.
    QTRY_COMPARE_WITH_TIMEOUT(sender.heard.size(), 1, kTimeout);
    QCoreApplication::processEvents();
    QVERIFY(listener.heard.isEmpty());

    QVERIFY(listener.socket.beginReceiving());
    QTRY_COMPARE_WITH_TIMEOUT(listener.heard, QByteArrayList{"while paused"}, kTimeout);
}

void tst_UdpMulticastSocket::leavingAndClosingEndReceiving()
{
    const ReservedPort reserved;
    const quint16 port = reserved.port();
    Listener listener;
    Listener sender;
    QVERIFY(listener.open(port));
    QVERIFY(sender.open(port));
    QString error;
    QVERIFY2(listener.socket.leaveMulticastGroup(kGroup, kInterface, &error), qPrintable(error));
    listener.socket.close();
    QVERIFY(!listener.socket.isBound());
    QVERIFY(!listener.socket.isReceiving());
    QVERIFY(!listener.socket.sendData("closed", kGroup, port));

    QVERIFY(sender.socket.sendData("after", kGroup, port));
    QTRY_COMPARE_WITH_TIMEOUT(sender.heard.size(), 1, kTimeout);
    QCoreApplication::processEvents();
    QVERIFY(listener.heard.isEmpty());

    // Closed is not spent: the port binds again.
    QVERIFY(listener.open(port));
    QVERIFY(sender.socket.sendData("again", kGroup, port));
    QTRY_COMPARE_WITH_TIMEOUT(listener.heard, QByteArrayList{"again"}, kTimeout);
}

void tst_UdpMulticastSocket::failuresAreAnswered()
{
    // A program that bound the port for itself keeps it.
    QUdpSocket plain;
    QVERIFY(plain.bind(QHostAddress::AnyIPv4, 0));
    Listener taken;
    QString error;
    QVERIFY(!taken.socket.bindToPort(plain.localPort(), &error));
    QVERIFY(error.contains(QString::number(plain.localPort())));
    QVERIFY(!taken.socket.isBound());

    Listener unbound;
    QVERIFY(!unbound.socket.joinMulticastGroup(kGroup, kInterface));
    QVERIFY(!unbound.socket.beginReceiving());
    QVERIFY(!unbound.socket.sendData("nothing", kGroup, plain.localPort()));

    Listener nowhere;
    const ReservedPort other;
    QVERIFY(nowhere.socket.bindToPort(other.port()));
    error.clear();
    QVERIFY(!nowhere.socket.joinMulticastGroup(kGroup, QStringLiteral("no-such-interface0"), &error));
    QVERIFY(error.contains(QStringLiteral("no-such-interface0")));
    QVERIFY(!nowhere.socket.joinMulticastGroup(QHostAddress(QStringLiteral("127.0.0.1")), kInterface));
}

void tst_UdpMulticastSocket::aCallbackMayCloseItsSocket()
{
    const ReservedPort reserved;
    const quint16 port = reserved.port();
    int calls = 0;
    std::unique_ptr<UdpMulticastSocket> socket;
    socket = std::make_unique<UdpMulticastSocket>([&](const QByteArray &, const QHostAddress &) {
        ++calls;
        socket.reset();
    });
    QVERIFY(socket->bindToPort(port));
    QVERIFY(socket->joinMulticastGroup(kGroup, kInterface));
    QVERIFY(socket->beginReceiving());
    Listener sender;
    QVERIFY(sender.open(port));
    // Both arrive before the receiver reads, and the second is never handed to a gone socket.
    QVERIFY(sender.socket.sendData("first", kGroup, port));
    QVERIFY(sender.socket.sendData("second", kGroup, port));
    QTRY_COMPARE_WITH_TIMEOUT(sender.heard.size(), 2, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!socket, kTimeout);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(tst_UdpMulticastSocket)
#include "tst_UdpMulticastSocket.moc"
