// The element-by-element merge on cases a person meets, and the replica file's refusals.
#include <QCryptographicHash>
#include <QDataStream>
#include <QSet>
#include <QTest>

#include <zlib.h>

#include "DataModel/SyncReplicaFile.h"
#include "DataModel/SyncRound.h"

// Runs the list synchronisation through its public calls and checks what it produces. Small
// simulated machines record views of their lists, merge each other's state and must arrive at the
// same view. The same states then go through the replica encoder and decoder, intact or
// deliberately altered, to see that a file is read back equal or refused with an error. The
// helpers ahead of the test class build views, write the first format by hand and take an encoded
// state apart with zlib, so that the expected bytes don't rest on the encoder alone. The last
// tests run whole rounds, where the lists, the stored replica, the folder and the clock meet.
Q_DECLARE_METATYPE(HlcStamp)

namespace {

// A bookmark's record is its key in UTF-8, so key "1" carries the record "1". Tests rely on this
// when they compare records or count how often a key's text occurs in the encoded elements.
SyncView lists(const QStringList &bookmarks, const QList<SyncView::Collection> &collections = {})
{
    SyncView view;
    for (const QString &key : bookmarks)
        view.bookmarks.append({key, key.toUtf8()});
    view.collections = collections;
    return view;
}

// What an earlier version wrote: the first format, the elements as they stand.
QByteArray encodeFirstFormat(const SyncReplica &replica)
{
    QByteArray bytes;
    {
        // The writer has a scope of its own so that it is gone before the digest is appended to
        // the array it writes into.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // Raw data goes out without a length prefix, so the file starts with exactly these eight
        // bytes.
        out.writeRawData("DDRSYNC1", 8);
        out << quint32(1) << replica.machineId << replica.machineName << replica.writtenMillis << replica.localFingerprint;
        // Each node name is stored once, in the order it is first met, and stamps refer to it by
        // its index. All three stamps of an element are gathered because each may come from a
        // different machine.
        QStringList nodes;
        for (int list = 0; list < SyncState::ListCount; ++list) {
            for (const SyncState::Element &e : replica.state.elements(SyncState::List(list))) {
                for (const HlcStamp *s : {&e.present.stamp, &e.record.stamp, &e.order.stamp}) {
                    if (!nodes.contains(s->node))
                        nodes.append(s->node);
                }
            }
        }
        out << quint32(nodes.size());
        for (const QString &n : nodes)
            out << n;
        // The index is always found: the table was filled from the same three stamps of the same
        // elements that are written below.
        const auto stamp = [&](const HlcStamp &s) { out << s.millis << s.counter << quint32(nodes.indexOf(s.node)); };
        for (int list = 0; list < SyncState::ListCount; ++list) {
            const SyncState::Elements &elements = replica.state.elements(SyncState::List(list));
            out << quint32(elements.size());
            for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
                out << it.key();
                stamp(it->present.stamp);
                out << it->present.value;
                stamp(it->record.stamp);
                out << it->record.value;
                stamp(it->order.stamp);
                out << it->order.value;
            }
        }
    }
    // The digest covers everything before it, the leading eight bytes included, and takes the last
    // 32 bytes of the file.
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return bytes;
}

// The file written again with the last `leftOut` names of its node table left out, whichever format:
// one left out, a stamp names the node one past the table's end.
QByteArray withNodesLeftOut(const QByteArray &file, int leftOut)
{
    // A SHA-256 digest is 32 bytes long; it is dropped here and made anew at the end, since the
    // body changes.
    const QByteArray body = file.chopped(32);
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    in.skipRawData(8);
    quint32 version = 0;
    QString id;
    QString name;
    qint64 written = 0;
    QByteArray fingerprint;
    QByteArray host;
    in >> version >> id >> name >> written >> fingerprint;
    // The first format has no host field. Reading one there would take the node count for a string
    // length and shift everything after it.
    if (version != 1)
        in >> host;
    quint32 count = 0;
    in >> count;
    QStringList nodes;
    for (quint32 i = 0; i < count; ++i) {
        QString node;
        in >> node;
        nodes.append(node);
    }
    // Whatever follows the node table is carried over as raw bytes, which is why this works for
    // either format: the stamps inside keep their old indexes.
    const QByteArray rest = body.mid(in.device()->pos());
    QByteArray out;
    {
        QDataStream write(&out, QIODevice::WriteOnly);
        write.setVersion(QDataStream::Qt_6_0);
        write.writeRawData("DDRSYNC1", 8);
        write << version << id << name << written << fingerprint;
        if (version != 1)
            write << host;
        // The count shrinks together with the names, so the table itself stays well formed. With
        // names a and b and one left out, the count is 1 and a stamp that says index 1 points just
        // past the end. `leftOut` must not exceed the number of names.
        write << quint32(nodes.size() - leftOut);
        for (const QString &node : nodes.first(nodes.size() - leftOut))
            write << node;
    }
    out += rest;
    // A fresh digest keeps the checksum right, so a refusal has to come from the stamps' indexes
    // and not from damaged bytes.
    out += QCryptographicHash::hash(out, QCryptographicHash::Sha256);
    return out;
}

// Fields not set here keep their defaults; tests that look at the fingerprint, the host or the
// time set them afterwards.
SyncReplica replicaOf(const SyncState &state, const QString &id = QStringLiteral("a"))
{
    SyncReplica replica;
    replica.machineId = id;
    replica.machineName = QStringLiteral("desk");
    replica.state = state;
    return replica;
}

QStringList keys(const SyncView &view)
{
    QStringList out;
    for (const auto &item : view.bookmarks)
        out.append(item.key);
    return out;
}

// One simulated machine, with a wall clock that moves only when told to. The clock's time source
// captures `this`, so a Node must stay where it was made: a copy's clock would go on reading the
// first one's `now`.
struct Node {
    QString id;
    qint64 now = 1'800'000'000'000;
    // Members are initialised in the order they are declared, so `id` has to stand before the
    // clock that is built from it.
    HybridLogicalClock clock{id, [this] { return now; }};
    SyncState state;
    explicit Node(QString name) : id(std::move(name)) { clock.setNode(id); }
    // Time moves on by a millisecond before each recording, so a machine's later change is stamped
    // later than its earlier one.
    void change(const SyncView &view)
    {
        ++now;
        state.record(view, clock);
    }
    // After the merge the clock is shown the latest stamp now held. Without that, a machine whose
    // time is behind could stamp its next change earlier than the one it has just taken in, and
    // lose it in the next merge.
    void take(const Node &other)
    {
        state.merge(other.state);
        clock.observe(state.latestStamp());
    }
};

// Where an encoded state's size of its deflated elements stands: the first four bytes, read big-endian,
// that count every byte after them and are followed by a zlib stream's head (a header whose node count
// and name happen to count the rest is not it). -1 where none do.
qsizetype elementsSizeAt(const QByteArray &encodedState)
{
    // Five bytes must remain: four for the size and one for the stream's first byte. In a state of
    // 100 bytes, a match at 20 needs a size of 76, that is 100 - 20 - 4.
    for (qsizetype at = 0; at + 5 <= encodedState.size(); ++at) {
        quint32 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(encodedState[at + i]);
        if (qint64(size) == encodedState.size() - at - 4 && encodedState[at + 4] == '\x78')
            return at;
    }
    return -1;
}

// The elements of an encoded state, inflated by zlib alone, as any reader of the stream would.
QByteArray inflatedElements(const QByteArray &encodedState)
{
    const qsizetype at = elementsSizeAt(encodedState);
    if (at < 0)
        return {};
    // Zeroed allocator fields make zlib use its own allocation functions.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    // The cast only satisfies zlib's pointer type; inflate reads its input and doesn't write to
    // it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(encodedState.constData() + at + 4));
    stream.avail_in = uInt(encodedState.size() - at - 4);
    QByteArray out;
    int status = Z_OK;
    // Output grows by 64 KiB a turn and is trimmed to what was really written. A stream that
    // breaks off ends the loop too, since inflate then reports that it can make no progress
    // instead of Z_OK.
    while (status == Z_OK) {
        const qsizetype old = out.size();
        out.resize(old + 64 * 1024);
        // The pointer is taken anew each turn because the resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + old);
        stream.avail_out = 64 * 1024;
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(old + 64 * 1024 - qsizetype(stream.avail_out));
    }
    // Both conditions count: the stream reached its end with a correct checksum, and no bytes were
    // left behind it. Anything else gives an empty array.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? out : QByteArray();
}

// An encoded state whose elements are the given bytes, deflated whole.
QByteArray withElements(const QByteArray &encodedState, const QByteArray &elements)
{
    const qsizetype at = elementsSizeAt(encodedState);
    if (at < 0)
        return {};
    // `compressBound` gives the largest size the result can have. `compress` then replaces `room`
    // with the size it used, and the buffer is cut to that.
    uLongf room = compressBound(uLong(elements.size()));
    QByteArray deflated(qsizetype(room), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef *>(deflated.data()), &room, reinterpret_cast<const Bytef *>(elements.constData()),
             uLong(elements.size()));
    deflated.resize(qsizetype(room));
    // Everything before the size stays as it was, the node table included, so the new elements
    // must use node indexes that are valid there. The size is written again in big-endian order,
    // highest byte first.
    QByteArray out = encodedState.left(at);
    for (int i = 0; i < 4; ++i)
        out.append(char(quint8(quint32(deflated.size()) >> (24 - 8 * i))));
    return out + deflated;
}

// The prefix matters to keptRunsTakeNoRunTwice, which counts its occurrences to learn how many
// elements a run holds.
QStringList numberedKeys(int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys.append(QStringLiteral("bookmark-%1").arg(i));
    return keys;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in `_data` supplies the
// rows for the one it is named after. The tests share no members, so none depends on another
// having run.
class tst_SyncState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renameAndNewMembersOnTwoMachinesBothStay();
    void concurrentMovesAndAdditionsAgree();
    void aRemovedBookmarkLeavesItsCollections();
    void mergeIsOrderFree();
    void mergeIntoNothingTakesTheOtherAsItsOwn();
    void replicaFilesAreReadWholeOrNotAtAll_data();
    void replicaFilesAreReadWholeOrNotAtAll();
    void oneStateEncodedOnceReadsUnderEachHead();
    void keptRunsMakeTheFileOfTheWholeState_data();
    void keptRunsMakeTheFileOfTheWholeState();
    void keptRunsTakeNoRunTwice();
    void recordsThisVersionCannotReadPassThrough();
    void aRemovalKeepsOnlyItsKeyAndStamps();
    void theClockCarriesAndRefusesTheFarFuture_data();
    void theClockCarriesAndRefusesTheFarFuture();
    void filesStampedFarAheadAreRefused();
    void filesOfTheFirstFormatAreRead();
    void stampsOfOneNodeAreOneWhereverMade_data();
    void stampsOfOneNodeAreOneWhereverMade();
    void filesThatUnpackFarBeyondTheirSizeAreRefused();
    void aMissingListIsNoRemoval();
    void aJoiningMachineFollowsTheExistingLists();
    void aChangeAfterARoundIsLaterThanWhatItSaw_data();
    void aChangeAfterARoundIsLaterThanWhatItSaw();
};

void tst_SyncState::renameAndNewMembersOnTwoMachinesBothStay()
{
    Node a(QStringLiteral("a"));
    Node b(QStringLiteral("b"));
    a.change(lists({"1", "2", "3"}, {{QStringLiteral("c1"), QStringLiteral("Alps"), {"1"}}}));
    b.take(a);
    a.change(lists({"1", "2", "3"}, {{QStringLiteral("c1"), QStringLiteral("Mountains"), {"1"}}}));
    // b still shows the name it took from a, so its view differs from its state only by the two
    // new members. The rename and the additions touch different elements, and neither has to give
    // way.
    b.change(lists({"1", "2", "3"}, {{QStringLiteral("c1"), QStringLiteral("Alps"), {"1", "2", "3"}}}));
    // Merging in both directions gives each machine the other's change; after the second merge
    // both hold the same elements.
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
    // b left 4 where it was, so a's move stands and 4 comes first. The new 5 keeps its place
    // between 2 and 3, which gives 4, 1, 2, 5, 3.
    QCOMPARE(keys(a.state.view()), (QStringList{"4", "1", "2", "5", "3"}));
    // A machine that sees its own list again records nothing.
    QVERIFY(!a.state.record(a.state.view(), a.clock));
}

void tst_SyncState::aRemovedBookmarkLeavesItsCollections()
{
    Node a(QStringLiteral("a"));
    a.change(lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("T"), {"1", "2"}}}));
    a.change(lists({"1"}, {{QStringLiteral("c"), QStringLiteral("T"), {"1"}}}));
    // Bookmark 2 is back in the list but not in the collection. Its earlier membership was removed
    // along with it and must not come to life again because the key has returned.
    a.change(lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("T"), {"1"}}}));
    QCOMPARE(a.state.view().collections.first().members, QStringList{"1"});
}

void tst_SyncState::mergeIsOrderFree()
{
    // a and c both add bookmark 1 at the same wall time, so the merge has to settle on one of two
    // independent stamps, and on the same one whichever side comes first.
    Node a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    a.change(lists({"1", "2"}));
    b.change(lists({"3"}));
    c.change(lists({"1", "4"}));
    c.take(a);
    // c has taken a's bookmarks and now removes them, so a's additions meet later removals in the
    // merges below.
    c.change(lists({"4"}));
    SyncState one = a.state, two = c.state;
    one.merge(b.state);
    one.merge(c.state);
    two.merge(a.state);
    two.merge(b.state);
    // Merging a state with itself must change nothing, even though source and target are the same
    // object.
    two.merge(two);
    QCOMPARE(one, two);
    QVERIFY(one.covers(a.state) && one.covers(b.state) && one.covers(c.state));
    // a lacks b's bookmark 3, among others, so it can't cover the merged state.
    QVERIFY(!a.state.covers(one));
}

// A state that held nothing takes the other's elements without copying them: it still tells a
// change, and a change of either later is that one's alone.
void tst_SyncState::mergeIntoNothingTakesTheOtherAsItsOwn()
{
    Node a(QStringLiteral("a")), b(QStringLiteral("b"));
    a.change(lists({"1", "2"}));
    b.change(lists({"3"}));
    SyncState taken;
    // The return value says whether anything changed: true for the first merge, false when the
    // same elements come again or an empty state is merged.
    QVERIFY(taken.merge(a.state));
    QVERIFY(!taken.merge(a.state));
    QVERIFY(!taken.merge(SyncState()));
    QCOMPARE(taken, a.state);
    // Here a's elements go into a state that already holds something and are merged one by one.
    // `other` starts empty, takes a's elements whole and then merges b. Both ways must end in the
    // same state.
    SyncState stepwise = b.state;
    stepwise.merge(a.state);
    SyncState other;
    other.merge(a.state);
    QVERIFY(other.merge(b.state));
    QCOMPARE(other, stepwise);

    // Writing through the taken state must leave a's element alone, even if the two shared storage
    // until now.
    taken.elements(SyncState::Bookmarks)[QStringLiteral("1")].record.value = "changed here";
    QCOMPARE(a.state.elements(SyncState::Bookmarks).value(QStringLiteral("1")).record.value, QByteArray("1"));
    // The other direction: a removes bookmark 1, and the state that took it earlier must still
    // show it as present.
    a.change(lists({"2"}));
    QVERIFY(taken.elements(SyncState::Bookmarks).value(QStringLiteral("1")).present.value);
    QCOMPARE(other, stepwise);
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
    // Without its last byte the file no longer ends in a complete digest of what precedes it.
    QTest::newRow("cut short") << whole.left(whole.size() - 1) << false;
    QTest::newRow("half") << whole.left(whole.size() / 2) << false;
    QByteArray flipped = whole;
    // A single bit changes in the middle, while the length stays right.
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 1);
    QTest::newRow("one bit changed") << flipped << false;
    QTest::newRow("empty") << QByteArray() << false;
    // At 72 bytes this is longer than the eight leading bytes and the 32 of the digest together,
    // so it isn't refused merely for being too short.
    QTest::newRow("another file") << QByteArray("bplist00").append(QByteArray(64, '\0')) << false;
    // A well-formed file that claims more elements than any list holds.
    QByteArray huge;
    {
        QDataStream out(&huge, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out.writeRawData("DDRSYNC1", 8);
        // A complete first-format head with a table of one node, then a bookmark count one above
        // the maximum. No elements follow; the count alone must be enough for a refusal.
        out << quint32(1) << QStringLiteral("a") << QString() << qint64(0) << QByteArray() << quint32(1) << QStringLiteral("a")
            << quint32(SyncReplicaFile::kMaximumElements + 1);
    }
    huge.append(QCryptographicHash::hash(huge, QCryptographicHash::Sha256));
    QTest::newRow("too many elements") << huge << false;
    {
        // One bookmark, its element said twice: the bookmark count, the element, no other lists.
        Node one(QStringLiteral("a"));
        one.change(lists({"1"}));
        const QByteArray state = SyncReplicaFile::encodeState(one.state);
        const QByteArray elements = inflatedElements(state);
        // What is left after taking off the one-byte bookmark count in front and, at the end, one
        // zero byte for each of the other lists, which are empty. The comparison below proves this
        // layout before it is used.
        const QByteArray element = elements.mid(1, elements.size() - 1 - (SyncState::ListCount - 1));
        QCOMPARE(elements, QByteArray(1, '\x01') + element + QByteArray(SyncState::ListCount - 1, '\0'));
        // The same elements, taken apart and packed again, must still be read. Only then does the
        // refusal of the next row show that the doubled key is the cause and not the repacking.
        QVERIFY(SyncReplicaFile::decode(SyncReplicaFile::encodeWithState(replica, withElements(state, elements))));
        // The count says 2 and two elements follow, so the lengths agree and only the repeated key
        // is wrong.
        const QByteArray twice = QByteArray(1, '\x02') + element + element + QByteArray(SyncState::ListCount - 1, '\0');
        QTest::newRow("a key said twice") << SyncReplicaFile::encodeWithState(replica, withElements(state, twice)) << false;
    }
    {
        // Elements that fill the reading window exactly, then more than a window of anything: the
        // reader must find the stream not ended, not wait for an end that never comes.
        const auto elementsOf = [](qsizetype recordSize) {
            SyncView view;
            view.bookmarks.append({QStringLiteral("1"), QByteArray(recordSize, 'r')});
            Node one(QStringLiteral("a"));
            one.change(view);
            return SyncReplicaFile::encodeState(one.state);
        };
        // A trial run measures how many bytes surround the record. If `first` were 150030, the
        // overhead would be 30, the record would become 150000 + 262144 - 150030 = 262114 bytes,
        // and with the overhead the elements would fill 262144 bytes exactly.
        const qsizetype first = inflatedElements(elementsOf(150000)).size();
        const QByteArray state = elementsOf(150000 + 256 * 1024 - first);
        const QByteArray elements = inflatedElements(state);
        QCOMPARE(elements.size(), 256 * 1024);
        // Elements that end exactly at the window's edge are valid by themselves; the next row
        // differs only in what follows them.
        QVERIFY(SyncReplicaFile::decode(SyncReplicaFile::encodeWithState(replica, state)));
        QTest::newRow("a window of elements, then more than a window")
            << SyncReplicaFile::encodeWithState(replica, withElements(state, elements + QByteArray(300 * 1024, '\0'))) << false;
    }
    // Stamps of two machines, so that the table keeps a name when its last one is left out.
    Node b(QStringLiteral("b"));
    // b keeps a's stamps and adds one of its own by renaming the collection, so both machines
    // stand in the node table.
    b.take(a);
    b.change(lists({"1", "2", "3"}, {{QStringLiteral("c"), QStringLiteral("Renamed"), {"2"}}}));
    SyncReplica two = replica;
    two.state = b.state;
    for (const bool first : {false, true}) {
        const QByteArray file = first ? encodeFirstFormat(two) : SyncReplicaFile::encode(two);
        const char *format = first ? ", first format" : "";
        // With nothing left out, the rewritten file must be read. This control shows that the
        // rewriting does no harm, so the next row fails because of the missing name.
        QTest::addRow("two machines, written again whole%s", format) << withNodesLeftOut(file, 0) << true;
        QTest::addRow("a node one past the table%s", format) << withNodesLeftOut(file, 1) << false;
    }
}

// Every accepted row holds the same three bookmarks and the same membership, so one set of
// expectations serves them all. A refused file must also say why.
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

void tst_SyncState::oneStateEncodedOnceReadsUnderEachHead()
{
    Node a(QStringLiteral("a")), b(QStringLiteral("b"));
    a.change(lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("T"), {"2"}}}));
    b.take(a);
    b.change(lists({"1", "2", "3"}, {{QStringLiteral("c"), QStringLiteral("T"), {"2", "3"}}}));
    SyncReplica stored = replicaOf(b.state, b.id);
    stored.machineName = QStringLiteral("desk");
    stored.localFingerprint = "fp";
    stored.hostId = "host";
    stored.writtenMillis = 5;
    // The two heads differ in fingerprint and time, as a stored and a published replica of one
    // state may, while the encoded state is used for both.
    SyncReplica published = stored;
    published.localFingerprint.clear();
    published.writtenMillis = 1234567;
    // The head's own state is not read: only the one encoded.
    published.state = SyncState();

    const QByteArray state = SyncReplicaFile::encodeState(b.state);
    for (const SyncReplica &head : {stored, published}) {
        const QByteArray file = SyncReplicaFile::encodeWithState(head, state);
        SyncReplica whole = head;
        // For the comparison the state is put back into the head: `encode` takes it from there,
        // while `encodeWithState` takes it from the bytes it is given.
        whole.state = b.state;
        QCOMPARE(file, SyncReplicaFile::encode(whole));
        const std::optional<SyncReplica> read = SyncReplicaFile::decode(file);
        QVERIFY(read);
        QCOMPARE(read->machineId, head.machineId);
        QCOMPARE(read->machineName, head.machineName);
        QCOMPARE(read->localFingerprint, head.localFingerprint);
        QCOMPARE(read->hostId, head.hostId);
        QCOMPARE(read->writtenMillis, head.writtenMillis);
        QVERIFY(read->state == b.state);
    }
}

void tst_SyncState::keptRunsMakeTheFileOfTheWholeState_data()
{
    // `before` is the number of numbered bookmarks at the start, `change` names what is done to
    // them, and `where` is a position from 0 to 1 in the order the elements are written.
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("change");
    QTest::addColumn<double>("where");
    QTest::newRow("insertion at the start") << 3000 << "insert" << 0.0;
    QTest::newRow("insertion in the middle") << 3000 << "insert" << 0.5;
    QTest::newRow("insertion at the end") << 3000 << "insert" << 1.0;
    QTest::newRow("removal at the start") << 3000 << "remove" << 0.0;
    QTest::newRow("removal in the middle") << 3000 << "remove" << 0.5;
    QTest::newRow("removal at the end") << 3000 << "remove" << 1.0;
    QTest::newRow("change at the start") << 3000 << "rename" << 0.0;
    QTest::newRow("change in the middle") << 3000 << "rename" << 0.5;
    QTest::newRow("change at the end") << 3000 << "rename" << 1.0;
    // As a merge of equal stamps can leave it: only the bytes tell the change.
    QTest::newRow("change under the same stamp") << 3000 << "same stamp" << 0.5;
    QTest::newRow("everything removed") << 3000 << "clear" << 0.0;
    QTest::newRow("from nothing") << 0 << "insert" << 0.0;
    QTest::newRow("nothing, again") << 0 << "none" << 0.0;
}

void tst_SyncState::keptRunsMakeTheFileOfTheWholeState()
{
    QFETCH(int, before);
    QFETCH(QString, change);
    QFETCH(double, where);
    Node a(QStringLiteral("a"));
    QStringList shown = numberedKeys(before);
    // One key beyond ASCII takes part as well, so 3000 numbered bookmarks make 3001 elements.
    if (before > 0)
        shown.append(QStringLiteral("Zürich ★ 北京"));
    a.change(lists(shown));
    SyncReplicaFile::KeptPieces kept;
    const QByteArray first = SyncReplicaFile::encodeState(a.state, &kept);
    // Keeping runs may split the deflated stream differently, so the two are compared by what they
    // unpack to and not byte by byte.
    QCOMPARE(inflatedElements(first), inflatedElements(SyncReplicaFile::encodeState(a.state)));
    // The runs are remembered before the second encoding updates `kept`, so that new ones can be
    // told from old ones later.
    const QSet<QByteArray> runsBefore(kept.pieces.keyBegin(), kept.pieces.keyEnd());
    // The reader of the same file keeps its runs too.
    SyncReplicaFile::KeptRuns read;
    QVERIFY(SyncReplicaFile::decode(SyncReplicaFile::encodeWithState(replicaOf(a.state), first), read));

    // Where the key stands in the order the file is written in.
    const SyncState::Elements &elements = a.state.elements(SyncState::Bookmarks);
    // The position is limited to the last element. With 3001 elements, 0.5 gives index 1500, and
    // 1.0 would give 3001, one past the end, and is brought back to 3000.
    const qsizetype at = elements.isEmpty() ? 0 : std::min(elements.size() - 1, qsizetype(where * double(elements.size())));
    const QString key = elements.isEmpty() ? QString() : std::next(elements.cbegin(), at).key();
    SyncView view = lists(shown);
    if (change == QLatin1String("insert")) {
        view.bookmarks.append({QStringLiteral("new one"), "new"});
    } else if (change == QLatin1String("remove")) {
        // The view is in shown order while the position was chosen in written order, so the
        // bookmark is found by its key and not by index.
        view.bookmarks.removeAt(shown.indexOf(key));
    } else if (change == QLatin1String("rename")) {
        view.bookmarks[shown.indexOf(key)].record = "renamed";
    } else if (change == QLatin1String("clear")) {
        view.bookmarks.clear();
    }
    a.change(view);
    // The value is replaced directly in the state, past the clock. Since the stamp stays as it
    // was, an encoder that compared only stamps would reuse the old run and write the old record.
    if (change == QLatin1String("same stamp"))
        a.state.elements(SyncState::Bookmarks)[key].record.value = "other bytes";

    const QByteArray again = SyncReplicaFile::encodeState(a.state, &kept);
    // What runs are made of is what they hold: kept or made afresh, the same bytes.
    SyncReplicaFile::KeptPieces none;
    // An empty set of pieces forces each run to be made afresh. Equal bytes mean that reuse never
    // shows in the file and that runs are divided the same way with or without a history.
    QCOMPARE(again, SyncReplicaFile::encodeState(a.state, &none));
    QCOMPARE(inflatedElements(again), inflatedElements(SyncReplicaFile::encodeState(a.state)));
    const QByteArray file = SyncReplicaFile::encodeWithState(replicaOf(a.state), again);
    const std::optional<SyncReplica> whole = SyncReplicaFile::decode(file);
    QVERIFY(whole);
    QVERIFY(whole->state == a.state);
    QCOMPARE(keys(whole->state.view()), keys(view));
    // Read again with the runs of the file before: what changed is read, the rest given as it was.
    const std::optional<SyncReplica> inRuns = SyncReplicaFile::decode(file, read);
    QVERIFY(inRuns);
    QVERIFY(inRuns->state == a.state);
    // A tiny state may fit into a single run, so the demand for several applies only from 64 bytes
    // up.
    QVERIFY(first.size() < 64 || read.runs.size() > 1);
    // The changed run, the count of a list that grew or shrank, the stream's end (a first stamp of a
    // machine changes the table of machines every run names, and all are read again).
    if (change != QLatin1String("clear") && before > 0)
        QVERIFY2(read.inflated <= 3, qPrintable(QString::number(read.inflated)));
    // One change, one run deflated again (a removal's tombstone stays in its run).
    int deflatedAgain = 0;
    // Runs that are in `kept` now but weren't before had to be deflated again. Clearing the list
    // changes all the elements and is exempt from the limit below.
    for (auto it = kept.pieces.keyBegin(); it != kept.pieces.keyEnd(); ++it)
        deflatedAgain += runsBefore.contains(*it) ? 0 : 1;
    if (change != QLatin1String("clear"))
        QVERIFY2(deflatedAgain <= 1, qPrintable(QString::number(deflatedAgain)));
    QVERIFY(first.size() < 64 || kept.pieces.size() > 1);
}

// A file whose runs repeat one the reader kept (its keys said twice) is refused as the whole
// stream refuses it, and what was kept goes.
void tst_SyncState::keptRunsTakeNoRunTwice()
{
    Node a(QStringLiteral("a"));
    a.change(lists(numberedKeys(3000)));
    SyncReplicaFile::KeptPieces pieces;
    const QByteArray state = SyncReplicaFile::encodeState(a.state, &pieces);
    const QByteArray file = SyncReplicaFile::encodeWithState(replicaOf(a.state), state);
    SyncReplicaFile::KeptRuns kept;
    QVERIFY(SyncReplicaFile::decode(file, kept));
    QVERIFY(kept.runs.size() > 2);

    // The stream after its size: the count's run, the first run of elements, the rest.
    qsizetype at = 0;
    // The same search for the size as in `elementsSizeAt`, without the check of the stream's first
    // byte.
    for (; at + 4 <= state.size(); ++at) {
        quint32 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(state[at + i]);
        if (qint64(size) == state.size() - at - 4)
            break;
    }
    const QByteArray stream = state.mid(at + 4);
    // A zlib flush ends with an empty stored block, whose length fields are these four bytes. They
    // mark where one run stops and the next begins.
    const QByteArray flushEnd("\x00\x00\xff\xff", 4);
    // The search starts after the two-byte zlib header. If no marker is found, -1 + 4 gives 3,
    // which the check below rejects.
    const qsizetype countEnd = stream.indexOf(flushEnd, 2) + 4;
    const qsizetype runEnd = stream.indexOf(flushEnd, countEnd) + 4;
    QVERIFY(countEnd > 4 && runEnd > countEnd);
    // The count of bookmarks made to hold the run's elements twice, and the stream's own check made
    // right: only the keys tell.
    const auto inflatedRun = [](const QByteArray &run) {
        // Negative window bits mean raw deflate, without header or checksum. A run can be unpacked
        // by itself because the full flush before it cleared the history it could refer back to.
        z_stream in{};
        inflateInit2(&in, -MAX_WBITS);
        QByteArray out(4 * 1024 * 1024, Qt::Uninitialized);
        in.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(run.constData()));
        in.avail_in = uInt(run.size());
        in.next_out = reinterpret_cast<Bytef *>(out.data());
        in.avail_out = uInt(out.size());
        inflate(&in, Z_SYNC_FLUSH);
        out.resize(qsizetype(in.total_out));
        inflateEnd(&in);
        return out;
    };
    // Each element holds the text twice, once in its key and once in its record, so half the
    // occurrences is the number of elements in the run.
    const qsizetype repeated = inflatedRun(stream.mid(countEnd, runEnd - countEnd)).count("bookmark-") / 2;
    QVERIFY(repeated > 0);
    QByteArray count;
    // The count is written seven bits at a time, lowest first, with the high bit set while more
    // bytes follow. For 100 repeated elements, 3100 becomes 0x9C 0x18: 3100 is 24 * 128 + 28, and
    // 28 with the high bit is 0x9C.
    for (quint64 n = quint64(3000 + repeated); ; n >>= 7) {
        count.append(char(quint8(n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80)
            break;
    }
    QByteArray countRun(64, Qt::Uninitialized);
    {
        z_stream out{};
        // The new count is deflated raw and closed with a full flush, so it ends on a byte
        // boundary and can stand in the stream where the old count's run stood.
        deflateInit2(&out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        out.next_in = reinterpret_cast<Bytef *>(count.data());
        out.avail_in = uInt(count.size());
        out.next_out = reinterpret_cast<Bytef *>(countRun.data());
        out.avail_out = uInt(countRun.size());
        deflate(&out, Z_FULL_FLUSH);
        countRun.resize(qsizetype(out.total_out));
        deflateEnd(&out);
    }
    QCOMPARE(inflatedRun(countRun), count);
    // The zlib header, the new count, the first run of elements twice, then the rest of the stream
    // with its old checksum, which is replaced below.
    QByteArray twice = stream.left(2) + countRun + stream.mid(countEnd, runEnd - countEnd) + stream.mid(countEnd, runEnd - countEnd) +
        stream.mid(runEnd);
    z_stream raw{};
    QCOMPARE(inflateInit2(&raw, -MAX_WBITS), Z_OK);
    raw.next_in = reinterpret_cast<Bytef *>(twice.data() + 2);
    // The two header bytes and the four of the checksum are left out, since raw inflate expects
    // neither.
    raw.avail_in = uInt(twice.size() - 2 - 4);
    QByteArray out(64 * 1024 * 1024, Qt::Uninitialized);
    raw.next_out = reinterpret_cast<Bytef *>(out.data());
    raw.avail_out = uInt(out.size());
    QCOMPARE(inflate(&raw, Z_FINISH), Z_STREAM_END);
    // The checksum is taken over the unpacked bytes, beginning with the start value that `adler32`
    // returns for a null buffer, and is stored big-endian in the last four bytes.
    const quint32 adler = quint32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(out.constData()), uInt(raw.total_out)));
    inflateEnd(&raw);
    for (int i = 0; i < 4; ++i)
        twice[twice.size() - 4 + i] = char(quint8(adler >> (24 - 8 * i)));
    // The stream has grown, so its size in front is written again; otherwise the reader could
    // refuse the file for a wrong length and never come to the keys.
    QByteArray doubled = state.left(at);
    for (int i = 0; i < 4; ++i)
        doubled.append(char(quint8(quint32(twice.size()) >> (24 - 8 * i))));
    doubled += twice;
    const QByteArray bad = SyncReplicaFile::encodeWithState(replicaOf(a.state), doubled);

    QString wholeError;
    QVERIFY(!SyncReplicaFile::decode(bad, &wholeError));
    QString error;
    QVERIFY(!SyncReplicaFile::decode(bad, kept, &error));
    // Reading with kept runs must give the same reason as reading without them, so a caller can't
    // tell the two ways apart.
    QCOMPARE(error, wholeError);
    QVERIFY(kept.runs.isEmpty());
    // With the kept runs gone, the good file is read from the beginning and gives the full state
    // again.
    const std::optional<SyncReplica> again = SyncReplicaFile::decode(file, kept);
    QVERIFY(again && again->state == a.state);
}

void tst_SyncState::recordsThisVersionCannotReadPassThrough()
{
    // A later version wrote bookmark 9 in a record this one cannot read.
    const SyncState::Readable readable = [](SyncState::List, const QByteArray &record) { return !record.startsWith("v9"); };
    Node later(QStringLiteral("later")), here(QStringLiteral("here"));
    later.change(lists({"1"}));
    SyncView withNew = lists({"1"});
    withNew.bookmarks.append({QStringLiteral("9"), QByteArray("v9 a richer record")});
    withNew.collections = {{QStringLiteral("c"), QStringLiteral("Alps"), {"1", "9"}}};
    later.change(withNew);
    here.take(later);
    // A snapshot from before any recording here, to compare elements with their stamps and not
    // only their values.
    const SyncState before = here.state;
    // Bookmark 9 is held in the state but hidden from a view that asks for readable records.
    QCOMPARE(keys(here.state.view(readable)), QStringList{"1"});

    // An unrelated change here, and one that names the unreadable bookmark with an older record.
    ++here.now;
    // This view lacks bookmark 9 because it was never shown here. Its absence, from the list and
    // from the collection, must not be recorded as a removal. `record` is called directly since
    // `Node::change` passes no `readable`.
    here.state.record(lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("Alps"), {"1"}}}), here.clock, readable);
    SyncView stale = lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("Alps"), {"1"}}});
    stale.bookmarks.append({QStringLiteral("9"), QByteArray("9")});
    ++here.now;
    here.state.record(stale, here.clock, readable);

    const SyncState::Element nine = here.state.elements(SyncState::Bookmarks).value(QStringLiteral("9"));
    // The whole element is compared, stamps included: a new stamp on an unchanged value would
    // already outrank the later version's own changes.
    QCOMPARE(nine, before.elements(SyncState::Bookmarks).value(QStringLiteral("9")));
    const QString membership = SyncState::membershipKey(QStringLiteral("c"), QStringLiteral("9"));
    QCOMPARE(here.state.elements(SyncState::Memberships).value(membership),
             before.elements(SyncState::Memberships).value(membership));
    // The later version still shows it, in its collection.
    later.take(here);
    // Sorted because only the presence of the three bookmarks matters here, not where the new one
    // was placed.
    QStringList shown = keys(later.state.view());
    shown.sort();
    QCOMPARE(shown, (QStringList{"1", "2", "9"}));
    QCOMPARE(later.state.view().collections.first().members, (QStringList{"1", "9"}));
}

void tst_SyncState::aRemovalKeepsOnlyItsKeyAndStamps()
{
    constexpr int count = 1000;
    Node a(QStringLiteral("3f1f8b5e-6a43-4f57-9d3c-0c3f8d1f2a77"));
    QStringList ids;
    SyncView view;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(1'000'000'000 + i * 7919);
        ids.append(id);
        // About what a directory webcam's record holds.
        view.bookmarks.append({id, QByteArray(360, char('a' + i % 26))});
    }
    a.change(view);
    const qint64 full = SyncReplicaFile::encode(replicaOf(a.state, a.id)).size();
    // An empty view removes all thousand bookmarks at once. Their elements stay in the state as
    // tombstones, so that a merge can tell a removal from a bookmark never seen.
    a.change(SyncView());
    const QByteArray removed = SyncReplicaFile::encode(replicaOf(a.state, a.id));
    for (const SyncState::Element &e : a.state.elements(SyncState::Bookmarks)) {
        QVERIFY(!e.present.value);
        QVERIFY(e.record.value.isEmpty());
    }
    // The size of a file with no elements is subtracted, so that the head isn't counted into the
    // bytes per removal. 50000 bytes beyond it would make 50 per tombstone, within the limit of
    // 64.
    const qint64 empty = SyncReplicaFile::encode(replicaOf(SyncState(), a.id)).size();
    const double perTombstone = double(removed.size() - empty) / count;
    qInfo("replica bytes per bookmark %.1f, per removal %.1f", double(full - empty) / count, perTombstone);
    QVERIFY2(perTombstone <= 64.0, qPrintable(QString::number(perTombstone)));
    // Read back as written.
    QCOMPARE(SyncReplicaFile::decode(removed)->state, a.state);
    // Added again, it brings its record back.
    a.change(lists({ids.first()}));
    // The removal emptied the record, so it can only come back from the view that adds the
    // bookmark again.
    QCOMPARE(a.state.view().bookmarks.first().record, ids.first().toUtf8());
}

void tst_SyncState::theClockCarriesAndRefusesTheFarFuture_data()
{
    constexpr qint64 wall = 1'800'000'000'000;
    QTest::addColumn<HlcStamp>("seen");
    QTest::addColumn<HlcStamp>("after");
    // No counter is higher than this one, so the next stamp carries into the following millisecond
    // and starts again at 0.
    QTest::newRow("counter at its end") << HlcStamp{wall, 0xFFFFFFFFu, QStringLiteral("x")} << HlcStamp{wall + 1, 0, QStringLiteral("n")};
    QTest::newRow("higher counter, same millisecond") << HlcStamp{wall, 7, QStringLiteral("x")} << HlcStamp{wall, 8, QStringLiteral("n")};
    // An hour ahead is still accepted: the clock goes on from the other's millisecond, although
    // its own wall time is behind.
    QTest::newRow("an hour ahead") << HlcStamp{wall + 3'600'000, 0, QStringLiteral("x")} << HlcStamp{wall + 3'600'000, 1, QStringLiteral("n")};
    // A stamp this far ahead is ignored. The clock has already given {wall, 0}, so the next is
    // {wall, 1}, as if nothing had been seen.
    QTest::newRow("a hundred years ahead")
        << HlcStamp{wall + qint64(100) * 365 * 86'400'000, 0xFFFFFFFFu, QStringLiteral("x")} << HlcStamp{wall, 1, QStringLiteral("n")};
}

void tst_SyncState::theClockCarriesAndRefusesTheFarFuture()
{
    QFETCH(HlcStamp, seen);
    QFETCH(HlcStamp, after);
    constexpr qint64 wall = 1'800'000'000'000;
    // Wall time stands still here, so any progress between stamps comes from the counter or from
    // what was observed.
    HybridLogicalClock clock(QStringLiteral("n"), [] { return wall; });
    QCOMPARE(clock.now(), (HlcStamp{wall, 0, QStringLiteral("n")}));
    clock.observe(seen);
    const HlcStamp next = clock.now();
    QCOMPARE(next, after);
    QVERIFY(clock.now() > next);
}

void tst_SyncState::filesStampedFarAheadAreRefused()
{
    constexpr qint64 wall = 1'800'000'000'000;
    SyncState state;
    const HlcStamp ahead{wall + qint64(100) * 365 * 86'400'000, 0xFFFFFFFFu, QStringLiteral("x")};
    // A removed bookmark whose three stamps all lie about a hundred years ahead.
    state.elements(SyncState::Bookmarks).insert(QStringLiteral("1"), {{ahead, false}, {ahead, {}}, {ahead, 0.0}});
    const SyncReplica replica = replicaOf(state);
    const qint64 limit = wall + HybridLogicalClock::kMaximumAheadMillis;
    // The limit has to hold for either format. Without a limit the same bytes are read, which
    // shows that the files are otherwise well formed.
    for (const QByteArray &bytes : {SyncReplicaFile::encode(replica), encodeFirstFormat(replica)}) {
        QString error;
        QVERIFY(!SyncReplicaFile::decode(bytes, &error, limit));
        QVERIFY2(error.contains(QStringLiteral("ahead")), qPrintable(error));
        QVERIFY(SyncReplicaFile::decode(bytes));
    }
}

void tst_SyncState::filesOfTheFirstFormatAreRead()
{
    Node a(QStringLiteral("a"));
    a.change(lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("T"), {"2"}}}));
    // Bookmark 1 is removed again, so the file also carries a tombstone and not just present
    // elements.
    a.change(lists({"2"}, {{QStringLiteral("c"), QStringLiteral("T"), {"2"}}}));
    SyncReplica replica = replicaOf(a.state);
    replica.localFingerprint = "fp";
    const std::optional<SyncReplica> read = SyncReplicaFile::decode(encodeFirstFormat(replica));
    QVERIFY(read);
    QCOMPARE(read->state, a.state);
    QCOMPARE(read->localFingerprint, QByteArray("fp"));
}

// A stamp carries its node by a handle shared where it was made: stamps of one name made apart (two
// files, a file and the clock) are one node all the same, in order and in merges.
void tst_SyncState::stampsOfOneNodeAreOneWhereverMade_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // of a stamp of a against one of b at the same time
    QTest::newRow("one name") << QStringLiteral("6a1c2f4e-3b5d") << QStringLiteral("6a1c2f4e-3b5d") << 0;
    QTest::newRow("a name before another") << QStringLiteral("node-1") << QStringLiteral("node-2") << -1;
    QTest::newRow("a name after another") << QStringLiteral("node-b") << QStringLiteral("node-a") << 1;
    QTest::newRow("a name and a longer one") << QStringLiteral("node") << QStringLiteral("node-1") << -1;
    // U+0153 has a higher code than the letter o, so this name comes after the plain one.
    QTest::newRow("beyond ASCII") << QStringLiteral("n\u0153ud") << QStringLiteral("node") << 1;
    // A null string and an empty one must count as the same node, although Qt can tell them apart.
    QTest::newRow("no name and an empty one") << QString() << QStringLiteral("") << 0;
}

void tst_SyncState::stampsOfOneNodeAreOneWhereverMade()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const auto expected = order < 0 ? std::strong_ordering::less : order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    // Each from a string of its own, not one copied from the other.
    const auto apart = [](const QString &name) { return name.isNull() ? QString() : QString(name.constData(), name.size()); };
    // Time and counter are equal in both stamps, so the node's name alone decides the order.
    const HlcStamp x{1'700'000'000'000, 3, apart(a)};
    const HlcStamp y{1'700'000'000'000, 3, apart(b)};
    QVERIFY((x <=> y) == expected);
    QCOMPARE(x == y, order == 0);
    const auto stateOf = [&] {
        SyncState state;
        state.elements(SyncState::Bookmarks).insert(QStringLiteral("k1"), {{x, true}, {x, QByteArray("r1")}, {x, 0.0}});
        state.elements(SyncState::Bookmarks).insert(QStringLiteral("k2"), {{y, true}, {y, QByteArray("r2")}, {y, 1.0}});
        // This element mixes stamps of both nodes, so each stamp has to keep its own node through
        // encoding and decoding.
        state.elements(SyncState::Searches).insert(QStringLiteral("s"), {{x, true}, {y, QByteArray("s")}, {x, 0.0}});
        return state;
    };
    const SyncState made = stateOf();
    const std::optional<SyncReplica> read = SyncReplicaFile::decode(SyncReplicaFile::encode(replicaOf(made)));
    QVERIFY(read);
    QCOMPARE(read->state, made);
    const SyncState::Element k1 = read->state.elements(SyncState::Bookmarks).value(QStringLiteral("k1"));
    QCOMPARE(k1.present.stamp.node.name(), a);
    QVERIFY((k1.present.stamp <=> y) == expected);
    // What was read adds nothing to what it was written from, nor the other way round.
    SyncState mine = stateOf();
    // The stamps read from the file must equal those made here. If they were compared by handle
    // and not by name, the merges below would report changes where there are none.
    QVERIFY(mine.covers(read->state));
    QVERIFY(!mine.merge(read->state));
    SyncState theirs = read->state;
    QVERIFY(!theirs.merge(stateOf()));
    QCOMPARE(theirs, made);
}

// A few kilobytes that would unpack to megabytes: records of zeros deflate about a thousand times.
void tst_SyncState::filesThatUnpackFarBeyondTheirSizeAreRefused()
{
    const HlcStamp stamp{1'700'000'000'000, 0, QStringLiteral("a")};
    const auto fileOf = [&](int records, qsizetype recordSize) {
        SyncState state;
        for (int i = 0; i < records; ++i)
            state.elements(SyncState::Bookmarks)
                .insert(QString::number(i), {{stamp, true}, {stamp, QByteArray(recordSize, '\0')}, {stamp, double(i)}});
        return SyncReplicaFile::encode(replicaOf(state));
    };
    // Half a megabyte of zeros deflates just as strongly and is still read, so a high ratio isn't
    // refused by itself at this size.
    const QByteArray modest = fileOf(1, 512 * 1024);
    QVERIFY(SyncReplicaFile::decode(modest));
    const QByteArray bomb = fileOf(4, 1024 * 1024);
    // Four records of 1 MiB unpack to over 4 MiB. A file below 64 KiB therefore grows more than 64
    // times, which this check makes sure of before the refusal is tested.
    QVERIFY2(bomb.size() < 64 * 1024, qPrintable(QString::number(bomb.size())));
    QString error;
    QVERIFY(!SyncReplicaFile::decode(bomb, &error));
    // The text must name the unpacked size, so that a refusal for some other reason doesn't pass
    // for this one.
    QVERIFY2(error.contains(QStringLiteral("unpacked")), qPrintable(error));
}

void tst_SyncState::aMissingListIsNoRemoval()
{
    HybridLogicalClock clock(QStringLiteral("me"));
    SyncRound::Input input;
    input.machineId = QStringLiteral("me");
    input.lists = lists({"1", "2"}, {{QStringLiteral("c"), QStringLiteral("Alps"), {"1"}}});
    input.listsFingerprint = "before";
    const SyncRound::Result first = SyncRound::run(input, clock);
    // The collections file is gone (a reset, half done), and the search history too.
    input.stored = first.replica;
    input.lists.collections.clear();
    input.listsFingerprint = "after";
    // The flag tells the round that an empty collection list means unknown, not emptied. Without
    // it the same input would be recorded as a removal, as the third round shows.
    input.collectionsUnknown = true;
    const SyncRound::Result second = SyncRound::run(input, clock);
    QVERIFY(second.replica.state.elements(SyncState::Collections).value(QStringLiteral("c")).present.value);
    QCOMPARE(second.replica.state.view().collections, first.replica.state.view().collections);
    // The collections come back into the lists.
    QVERIFY(second.takeIn);
    QCOMPARE(second.takeIn->collections.size(), 1);
    // Written empty by the program, the same list is the person's emptying.
    input.collectionsUnknown = false;
    input.listsFingerprint = "emptied";
    const SyncRound::Result third = SyncRound::run(input, clock);
    QVERIFY(!third.replica.state.elements(SyncState::Collections).value(QStringLiteral("c")).present.value);
}

void tst_SyncState::aJoiningMachineFollowsTheExistingLists()
{
    Node old(QStringLiteral("old"));
    old.change(lists({"1", "2", "3"}));
    HybridLogicalClock clock(QStringLiteral("new"));
    SyncRound::Input input;
    input.machineId = QStringLiteral("new");
    input.lists = lists({"7", "8", "2"});
    input.listsFingerprint = "mine";
    // The folder holds another machine's replica while `stored` is left unset: this machine has
    // lists of its own but no earlier round.
    input.folder = {replicaOf(old.state, QStringLiteral("old"))};
    const SyncRound::Result joined = SyncRound::run(input, clock);
    QVERIFY(joined.takeIn);
    // Its own come after the shared ones, in its order; a bookmark both hold stays one.
    QCOMPARE(keys(*joined.takeIn), (QStringList{"1", "2", "3", "7", "8"}));
}

void tst_SyncState::aChangeAfterARoundIsLaterThanWhatItSaw_data()
{
    QTest::addColumn<qint64>("ahead"); // of this machine's clock, the other's
    QTest::addColumn<int>("counter");  // the other's stamp's
    QTest::newRow("the other's clock ahead") << qint64(10 * 60'000) << 0;
    QTest::newRow("the same millisecond, a higher counter") << qint64(0) << 7;
}

// A machine whose clock lags takes in what another added; the person then removes it all here. Each
// removal must be stamped later than the addition it saw, or every machine brings the camera back.
void tst_SyncState::aChangeAfterARoundIsLaterThanWhatItSaw()
{
    QFETCH(qint64, ahead);
    QFETCH(int, counter);
    constexpr qint64 wall = 1'800'000'000'000;
    HybridLogicalClock otherClock(QStringLiteral("other"), [ahead] { return wall + ahead; });
    // With the wall time fixed, each call uses up one counter value. Seven calls take 0 to 6, so
    // the first stamp of the recording has at least counter 7.
    for (int i = 0; i < counter; ++i)
        otherClock.now();
    // Many in one millisecond: the latest of them is the one with the highest counter.
    QStringList added;
    for (int i = 1; i <= 50; ++i)
        added.append(QString::number(i));
    SyncReplica other = replicaOf(SyncState(), QStringLiteral("other"));
    other.state.record(lists(added), otherClock);
    HlcStamp latest;
    // The latest stamp is worked out here by hand from all three stamps of each bookmark, to check
    // `latestStamp`, which clocks are moved forward by.
    for (const SyncState::Element &e : other.state.elements(SyncState::Bookmarks))
        latest = std::max({latest, e.present.stamp, e.record.stamp, e.order.stamp});
    QCOMPARE(latest.millis, wall + ahead);
    // Fifty bookmarks recorded within one millisecond need at least fifty counter values, so the
    // highest is 49 or more beyond the start: at least 49 in the first row and 56 in the second.
    QVERIFY(latest.counter >= quint32(counter + 49));
    QCOMPARE(other.state.latestStamp(), latest);

    // This clock's wall time never moves, so its later stamps can come after the other machine's
    // only if the round has shown it what it took in.
    HybridLogicalClock clock(QStringLiteral("me"), [] { return wall; });
    SyncRound::Input input;
    input.machineId = QStringLiteral("me");
    input.listsFingerprint = "empty";
    input.folder = {other};
    SyncRound::Result round = SyncRound::run(input, clock);
    QVERIFY(round.takeIn);
    QCOMPARE(keys(*round.takeIn), added);
    // Taken in and written; then all removed by the person.
    round.replica.localFingerprint = "taken in";
    input.stored = round.replica;
    // `input.lists` was never filled and is still empty. In the first round that was a new machine
    // without bookmarks; now, beside a stored replica holding fifty, it means they were all
    // removed.
    input.listsFingerprint = "removed";
    round = SyncRound::run(input, clock);
    QVERIFY(round.recordedLocalChanges);
    QVERIFY(round.replica.state.view().bookmarks.isEmpty());
    // The other machine takes the removal in.
    other.state.merge(round.replica.state);
    QVERIFY(other.state.view().bookmarks.isEmpty());
}

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included below because the `Q_OBJECT` class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SyncState)
#include "tst_SyncState.moc"
