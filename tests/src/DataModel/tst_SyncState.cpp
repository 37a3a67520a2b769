// The element-by-element merge on cases a person meets, and the replica file's refusals.
#include <QCryptographicHash>
#include <QDataStream>
#include <QTest>

#include "DataModel/SyncReplicaFile.h"
#include "DataModel/SyncRound.h"

namespace {

SyncView lists(const QStringList &bookmarks, const QList<SyncView::Collection> &collections = {})
{
    SyncView view;
    for (const QString &key : bookmarks)
        view.bookmarks.append({key, key.toUtf8()});
    view.collections = collections;
    return view;
}

QStringList keys(const SyncView &view)
{
    QStringList out;
    for (const auto &item : view.bookmarks)
        out.append(item.key);
    return out;
}

struct Node {
    QString id;
    qint64 now = 1'800'000'000'000;
    HybridLogicalClock clock{id, [this] { return now; }};
    SyncState state;
    explicit Node(QString name) : id(std::move(name)) { clock.setNode(id); }
    void change(const SyncView &view)
    {
        ++now;
        state.record(view, clock);
    }
    void take(const Node &other)
    {
        state.merge(other.state);
        clock.observe(state.latestStamp());
    }
};

} // namespace

class tst_SyncState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renameAndNewMembersOnTwoMachinesBothStay();
    void concurrentMovesAndAdditionsAgree();
    void aRemovedBookmarkLeavesItsCollections();
    void mergeIsOrderFree();
    void replicaFilesAreReadWholeOrNotAtAll_data();
    void replicaFilesAreReadWholeOrNotAtAll();
};

void tst_SyncState::renameAndNewMembersOnTwoMachinesBothStay()
{
    Node a(QStringLiteral("a"));
    Node b(QStringLiteral("b"));
    a.change(lists({"1", "2", "3"}, {{QStringLiteral("c1"), QStringLiteral("Alps"), {"1"}}}));
    b.take(a);
    a.change(lists({"1", "2", "3"}, {{QStringLiteral("c1"), QStringLiteral("Mountains"), {"1"}}}));
    b.change(lists({"1", "2", "3"}, {{QStringLiteral("c1"), QStringLiteral("Alps"), {"1", "2", "3"}}}));
    a.take(b);
    b.take(a);
    QCOMPARE(a.state.view(), b.state.view());
    const SyncView::Collection expected{QStringLiteral("c1"), QStringLiteral("Mountains"), {"1", "2", "3"}};
    QCOMPARE(a.state.view().collections, QList<SyncView::Collection>{expected});
}

void tst_SyncState::concurrentMovesAndAdditionsAgree()
{
    Node a(QStringLiteral("a"));
    Node b(QStringLiteral("b"));
    a.change(lists({"1", "2", "3", "4"}));
    b.take(a);
    a.change(lists({"4", "1", "2", "3"}));       // moved to the top
    b.change(lists({"1", "2", "5", "3", "4"}));  // added between 2 and 3
    a.take(b);
    b.take(a);
    QCOMPARE(keys(a.state.view()), keys(b.state.view()));
    QCOMPARE(keys(a.state.view()), (QStringList{"4", "1", "2", "5", "3"}));
    // A machine that sees its own list again records nothing.
    QVERIFY(!a.state.record(a.state.view(), a.clock));
}

void tst_SyncState::aRemovedBookmarkLeavesItsCollections()
{
    Node a(QStringLiteral("a"));
    a.change(lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("T"), {"1", "2"}}}));
    a.change(lists({"1"}, {{QStringLiteral("c"), QStringLiteral("T"), {"1"}}}));
    a.change(lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("T"), {"1"}}}));
    QCOMPARE(a.state.view().collections.first().members, QStringList{"1"});
}

void tst_SyncState::mergeIsOrderFree()
{
    Node a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    a.change(lists({"1", "2"}));
    b.change(lists({"3"}));
    c.change(lists({"1", "4"}));
    c.take(a);
    c.change(lists({"4"}));
    SyncState one = a.state, two = c.state;
    one.merge(b.state);
    one.merge(c.state);
    two.merge(a.state);
    two.merge(b.state);
    two.merge(two);
    QCOMPARE(one, two);
    QVERIFY(one.covers(a.state) && one.covers(b.state) && one.covers(c.state));
    QVERIFY(!a.state.covers(one));
}

void tst_SyncState::replicaFilesAreReadWholeOrNotAtAll_data()
{
    Node a(QStringLiteral("a"));
    a.change(lists({"1", "2", "3"}, {{QStringLiteral("c"), QStringLiteral("T"), {"2"}}}));
    SyncReplica replica;
    replica.machineId = QStringLiteral("a");
    replica.machineName = QStringLiteral("desk");
    replica.localFingerprint = "fp";
    replica.state = a.state;
    const QByteArray whole = SyncReplicaFile::encode(replica);

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::newRow("whole") << whole << true;
    QTest::newRow("cut short") << whole.left(whole.size() - 1) << false;
    QTest::newRow("half") << whole.left(whole.size() / 2) << false;
    QByteArray flipped = whole;
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 1);
    QTest::newRow("one bit changed") << flipped << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("another file") << QByteArray("bplist00").append(QByteArray(64, '\0')) << false;
    // A well-formed file that claims more elements than any list holds.
    QByteArray huge;
    {
        QDataStream out(&huge, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out.writeRawData("DDRSYNC1", 8);
        out << quint32(1) << QStringLiteral("a") << QString() << qint64(0) << QByteArray() << quint32(1) << QStringLiteral("a")
            << quint32(SyncReplicaFile::kMaximumElements + 1);
    }
    huge.append(QCryptographicHash::hash(huge, QCryptographicHash::Sha256));
    QTest::newRow("too many elements") << huge << false;
}

void tst_SyncState::replicaFilesAreReadWholeOrNotAtAll()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    QString error;
    const std::optional<SyncReplica> replica = SyncReplicaFile::decode(bytes, &error);
    QCOMPARE(replica.has_value(), read);
    if (read) {
        QCOMPARE(replica->machineName, QStringLiteral("desk"));
        QCOMPARE(replica->localFingerprint, QByteArray("fp"));
        QCOMPARE(keys(replica->state.view()), (QStringList{"1", "2", "3"}));
        QCOMPARE(replica->state.view().collections.first().members, QStringList{"2"});
    } else {
        QVERIFY(!error.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_SyncState)
#include "tst_SyncState.moc"
