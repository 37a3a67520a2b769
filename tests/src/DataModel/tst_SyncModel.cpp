// Three simulated machines over one shared folder, driven through seeded random histories: the
// person's changes, resets, imports, kills between the steps of a round, sync-tool conflict copies,
// files cut short, files that arrive late, out of order or not at all. After every machine has read
// every other's last file, all must show the same lists, and each element must be as the last of the
// changes to it says: a change that no later change (one made knowing it) undid is present.
// Each machine keeps its rounds' merger between rounds as the program's worker does, and every round
// it runs is checked against a whole round over the same stored state and files: the same state,
// lists, decisions and clock.
// DEDERU_SYNC_MODEL_RUNS sets the number of histories (2,500 by default, 300 in the slower sanitizer
// build; scripts/stress sets many more); no history starts after DEDERU_SYNC_MODEL_SECONDS (150 by
// default), so a loaded machine runs fewer rather than meet the test's watchdog;
// DEDERU_SYNC_MODEL_SEED replays one.

#include <QtTest>

#include <QDeadlineTimer>

#include <random>

#include "DataModel/SyncMerger.h"
#include "DataModel/SyncRound.h"
#include "support/SanitizerBuild.h"

namespace {

using Ghost = QSet<int>; // the person's changes a list or a file already holds

// The ghost travels with the bytes, so the test knows which changes a reader learns of without
// asking the code under test. The merger never sees it.
struct FileVersion {
    QByteArray bytes;
    Ghost ghost;
};

// A file on its way to one machine. It enters that machine's folder once the simulated time
// reaches "at", under a name that may be that of a conflict copy.
struct Delivery {
    int target = 0;
    QString name;
    FileVersion version;
    qint64 at = 0;
};

// The adding and removing kinds decide whether an element must be shown, and AddCollection and
// Rename which title it may have. EditBookmark and Move are recorded but have no rule of their own
// in check().
enum class Kind { AddBookmark, RemoveBookmark, EditBookmark, AddCollection, RemoveCollection, Rename, AddMember, RemoveMember, Move };

// An action's number is its index in m_actions, and ghosts hold these numbers. The context is a
// copy taken before the action joins the machine's own ghost, so an action does not know itself.
struct Action {
    int machine = 0;
    Kind kind = Kind::AddBookmark;
    QString key;   // bookmark key, collection id or membership key
    QString value; // a title
    Ghost context; // what the machine showed when the person acted
};

// One simulated computer. Lists, stored replica and pending merge stand for what is on disk and
// outlive a kill; each has a ghost that must be copied or cleared together with it, or check()
// would judge by the wrong knowledge.
struct Machine {
    QString id;
    qint64 skew = 0;
    SyncView lists;
    Ghost listsGhost;
    bool killed = false;
    std::optional<QByteArray> stored;
    Ghost storedGhost;
    // A merge written down before the lists are changed, so that a start after a kill can tell
    // whether the lists were still replaced.
    std::optional<QByteArray> pending;
    Ghost pendingGhost;
    // This machine's own view of the shared folder, by file name. The three views differ while
    // files are on their way.
    QMap<QString, FileVersion> folder;
    std::unique_ptr<HybridLogicalClock> clock;
    // What the worker keeps between rounds; a start after a kill, or a reset, begins it anew.
    SyncMerger merger;
    // While false, the next round first hands the stored replica to the merger.
    bool mergerSeeded = false;
};

// Where a round merging only what changed differs from a whole one, if it does.
QString differenceOf(const SyncRound::Result &whole, const SyncRound::Result &merged)
{
    // The checks stop at the first difference. An empty answer means that the two rounds agree.
    if (!(whole.replica.state == merged.replica.state))
        return QStringLiteral("the merged states differ");
    if (whole.replica.machineId != merged.replica.machineId || whole.replica.localFingerprint != merged.replica.localFingerprint)
        return QStringLiteral("the replicas' heads differ");
    if (whole.takeIn != merged.takeIn)
        return QStringLiteral("the lists to take in differ");
    if (whole.storeReplica != merged.storeReplica || whole.writeOwnFile != merged.writeOwnFile ||
        whole.recordedLocalChanges != merged.recordedLocalChanges)
        return QStringLiteral("the decisions differ (store %1/%2, write %3/%4, recorded %5/%6)")
            .arg(whole.storeReplica).arg(merged.storeReplica).arg(whole.writeOwnFile).arg(merged.writeOwnFile)
            .arg(whole.recordedLocalChanges).arg(merged.recordedLocalChanges);
    return {};
}

// The lists' fingerprint: a digest of what they hold, as the program's is of its files.
QByteArray fingerprintOf(const SyncView &lists)
{
    // The bytes 0x1f between fields and 0x1e after each item keep neighbours apart: "ab" with "c"
    // must not give the same digest as "a" with "bc". Items are added in list order, so a mere
    // move changes the fingerprint as well.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto &item : lists.bookmarks)
        hash.addData(item.key.toUtf8() + '\x1f' + item.record + '\x1e');
    hash.addData("|");
    for (const auto &c : lists.collections)
        hash.addData(c.id.toUtf8() + '\x1f' + c.title.toUtf8() + '\x1f' + c.members.join(QLatin1Char(',')).toUtf8() + '\x1e');
    return hash.result().toHex();
}

// Plays one history and judges it. Call run() once, then look at fault() before check(), because a
// faulty round is abandoned halfway and the lists may differ for that reason alone. The clocks
// hold a pointer to this object, so it must stay where it was made.
class History {
public:
    explicit History(quint64 seed) : m_random(seed)
    {
        for (int i = 0; i < 3; ++i) {
            auto &m = m_machines.emplace_back();
            m.id = QStringLiteral("machine-%1").arg(i);
            // About half the machines have a correct clock; the others are off by -2000 to 2000
            // milliseconds.
            m.skew = chance(0.5) ? int(pick(4001)) - 2000 : 0;
            // The clock looks the machine up by index at each call. A reference to m would dangle
            // as soon as the vector grows for the next machine.
            m.clock = std::make_unique<HybridLogicalClock>(m.id, [this, i] { return m_now + m_machines[size_t(i)].skew; });
        }
    }

    void run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            m_now += pick(1500);
            deliverDue(false);
            const int m = int(pick(3));
            // Must come before the machine does anything else: a change made while a merge is
            // pending would alter the lists' fingerprint, and the merge could no longer be matched
            // with them.
            restartIfKilled(m);
            // One draw is cut into ranges: 45% a change, 2% a reset, 5% an import, and the
            // remaining 48% a round. Of the rounds, 15% are killed before a step from 0 to 3; -1
            // lets a round finish.
            const double dice = uniform();
            if (dice < 0.45)
                act(m);
            else if (dice < 0.47)
                reset(m);
            else if (dice < 0.52)
                importSome(m);
            else
                round(m, chance(0.15) ? int(pick(4)) : -1);
        }
        settle();
    }

    QString check() const
    {
        // Once the machines are known to agree, the first one's lists stand for all three in the
        // rest of the checks.
        const SyncView &first = m_machines[0].lists;
        for (const Machine &m : m_machines) {
            if (m.lists != first)
                return QStringLiteral("%1 shows other lists than %2").arg(m.id, m_machines[0].id);
        }
        QSet<QString> bookmarks;
        for (const auto &item : first.bookmarks)
            bookmarks.insert(item.key);
        QHash<QString, SyncView::Collection> collections;
        for (const auto &c : first.collections)
            collections.insert(c.id, c);
        for (auto it = m_byKey.cbegin(); it != m_byKey.cend(); ++it) {
            // Several actions can be last when machines acted without knowing of each other. If
            // one added b3 and another removed it, either outcome is accepted; a rule applies only
            // when the last actions are of one kind.
            const QList<int> last = latest(it.value());
            // Happens when all actions on the element were withdrawn by resets; nothing is then
            // demanded of it.
            if (last.isEmpty())
                continue;
            const auto all = [&](std::initializer_list<Kind> kinds) {
                return std::all_of(last.cbegin(), last.cend(), [&](int a) {
                    return std::find(kinds.begin(), kinds.end(), m_actions[a].kind) != kinds.end();
                });
            };
            // The first action is enough to choose the case, since one key holds either bookmark,
            // collection or membership actions and never a mixture.
            const Action &any = m_actions[last.first()];
            switch (any.kind) {
            case Kind::AddBookmark:
            case Kind::RemoveBookmark: {
                const bool shown = bookmarks.contains(it.key());
                if (all({Kind::AddBookmark}) && !shown)
                    return QStringLiteral("bookmark %1, last added, is missing").arg(it.key());
                if (all({Kind::RemoveBookmark}) && shown)
                    return QStringLiteral("bookmark %1, last removed, is there").arg(it.key());
                break;
            }
            case Kind::AddCollection:
            case Kind::RemoveCollection: {
                const bool shown = collections.contains(it.key());
                if (all({Kind::AddCollection}) && !shown)
                    return QStringLiteral("collection %1, last made, is missing").arg(it.key());
                if (all({Kind::RemoveCollection}) && shown)
                    return QStringLiteral("collection %1, last removed, is there").arg(it.key());
                break;
            }
            case Kind::AddMember:
            case Kind::RemoveMember: {
                // A key such as "c2|b5" names collection c2 and bookmark b5. Membership can only
                // be judged when both are still shown.
                const QStringList parts = it.key().split(QLatin1Char('|'));
                if (!collections.contains(parts[0]) || !bookmarks.contains(parts[1]))
                    break;
                const bool shown = collections[parts[0]].members.contains(parts[1]);
                if (all({Kind::AddMember}) && !shown)
                    return QStringLiteral("member %1, last added, is missing").arg(it.key());
                if (all({Kind::RemoveMember}) && shown)
                    return QStringLiteral("member %1, last removed, is there").arg(it.key());
                break;
            }
            default:
                break;
            }
        }
        // A title is one that the last renames (or the making) gave.
        for (const auto &c : first.collections) {
            // The making of a collection counts as its first title, so one that was never renamed
            // is checked too. After renames made apart, the title of any of the last ones will do.
            const QList<int> last = latest(m_titles.value(c.id));
            if (!last.isEmpty() && std::none_of(last.cbegin(), last.cend(), [&](int a) { return m_actions[a].value == c.title; }))
                return QStringLiteral("collection %1 is titled \"%2\", which no last rename gave").arg(c.id, c.title);
        }
        // The other direction: nothing may turn up that nobody added, for example out of a damaged
        // file.
        for (const QString &key : bookmarks) {
            if (!m_byKey.contains(key))
                return QStringLiteral("bookmark %1 was never added").arg(key);
        }
        return {};
    }

    int actions() const { return int(m_actions.size()); }
    int inPlaceRounds() const { return m_inPlaceRounds; }
    // Later faults may only follow from the first, so they are dropped. The history itself runs on
    // to its end.
    void fail(const QString &fault)
    {
        if (m_fault.isEmpty())
            m_fault = fault;
    }
    // The first round that was not a whole round's.
    QString fault() const { return m_fault; }

private:
    // Gives 0 to n - 1. The n must be at least 1, as 0 would wrap round to the largest number;
    // hence the early returns on empty lists and the draws from size + 1 for a place to insert.
    quint64 pick(quint64 n) { return std::uniform_int_distribution<quint64>(0, n - 1)(m_random); }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(m_random); }
    bool chance(double p) { return uniform() < p; }

    // The actions on one element that no other action on it was made knowing.
    QList<int> latest(const QList<int> &ids) const
    {
        // Say action 0 adds b3, action 1 removes it knowing 0, and action 2 adds it elsewhere
        // knowing neither. Action 1 supersedes 0, nothing supersedes 1 or 2, and the answer is 1
        // and 2.
        QList<int> last;
        for (int a : ids) {
            // A withdrawn action neither counts itself nor supersedes another, since no other
            // machine can have learned of it.
            if (m_withdrawn.contains(a))
                continue;
            const bool superseded = std::any_of(ids.cbegin(), ids.cend(), [&](int b) { return b != a && !m_withdrawn.contains(b) && m_actions[b].context.contains(a); });
            if (!superseded)
                last.append(a);
        }
        return last;
    }

    void trace(const QString &line) const
    {
        // Having the variable set is enough, whatever its value. Tracing draws no random numbers,
        // so a traced replay takes the same course.
        if (qEnvironmentVariableIsSet("DEDERU_SYNC_MODEL_TRACE"))
            qInfo("%lld %s", m_now, qPrintable(line));
    }

    // Records an action but does not add it to the machine's ghost: the caller collects the
    // numbers and passes them to changed(). The machine must be an element of m_machines, as its
    // index is worked out from its address.
    int note(Machine &m, Kind kind, const QString &key, const QString &value = {})
    {
        const int id = int(m_actions.size());
        trace(QStringLiteral("%1 action %2: kind %3 on %4 knowing %5").arg(m.id).arg(id).arg(int(kind)).arg(key).arg(m.listsGhost.size()));
        m_actions.append({int(&m - m_machines.data()), kind, key, value, m.listsGhost});
        // Making a collection goes into both tables, because it creates the element and also gives
        // it a title.
        if (kind == Kind::Rename || kind == Kind::AddCollection)
            m_titles[key].append(id);
        if (kind != Kind::Rename && kind != Kind::EditBookmark && kind != Kind::Move)
            m_byKey[key].append(id);
        return id;
    }

    // Called once after all parts of one deed are noted, so that they share the same context and
    // none counts as made knowing another.
    void changed(Machine &m, const QList<int> &ids)
    {
        for (int id : ids)
            m.listsGhost.insert(id);
    }

    static qsizetype indexOf(const QList<SyncView::Item> &items, const QString &key)
    {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].key == key)
                return i;
        }
        return -1;
    }

    // Removing a bookmark also takes it out of the collections that hold it, and each of these
    // counts as a removal of its own. Otherwise check() would still expect the old membership once
    // the bookmark is added again.
    void removeMemberships(Machine &m, const QString &bookmark, QList<int> &ids)
    {
        for (auto &c : m.lists.collections) {
            if (c.members.removeAll(bookmark) > 0)
                ids.append(note(m, Kind::RemoveMember, c.id + QLatin1Char('|') + bookmark));
        }
    }

    void act(int index)
    {
        Machine &m = m_machines[size_t(index)];
        auto &bookmarks = m.lists.bookmarks;
        auto &collections = m.lists.collections;
        QList<int> ids;
        // Nine kinds of change with equal chances. One that finds nothing to work on returns
        // early, and the step passes without a change.
        switch (pick(9)) {
        case 0: {
            // Only twelve keys, so that machines often add and remove the same bookmark without
            // knowing of each other.
            const QString key = QStringLiteral("b%1").arg(pick(12));
            if (indexOf(bookmarks, key) >= 0)
                return;
            bookmarks.insert(qsizetype(pick(quint64(bookmarks.size()) + 1)), {key, QByteArray::number(qulonglong(pick(3)))});
            ids.append(note(m, Kind::AddBookmark, key));
            break;
        }
        case 1: {
            if (bookmarks.isEmpty())
                return;
            const QString key = bookmarks.takeAt(qsizetype(pick(quint64(bookmarks.size())))).key;
            ids.append(note(m, Kind::RemoveBookmark, key));
            removeMemberships(m, key, ids);
            break;
        }
        case 2: {
            if (bookmarks.isEmpty())
                return;
            auto &item = bookmarks[qsizetype(pick(quint64(bookmarks.size())))];
            item.record = QByteArray::number(qulonglong(pick(5)));
            ids.append(note(m, Kind::EditBookmark, item.key));
            break;
        }
        case 3: {
            if (bookmarks.size() < 2)
                return;
            // The new place is drawn after the item is taken out, so it lies within the shortened
            // list. It may be the old place again.
            const auto item = bookmarks.takeAt(qsizetype(pick(quint64(bookmarks.size()))));
            bookmarks.insert(qsizetype(pick(quint64(bookmarks.size()) + 1)), item);
            ids.append(note(m, Kind::Move, item.key));
            break;
        }
        case 4: {
            // The counter is shared by the three machines and never goes back, so an id is made
            // only once and a removed collection does not return under its old id.
            const QString id = QStringLiteral("c%1").arg(m_nextCollection++);
            const QString title = QStringLiteral("T%1").arg(pick(4));
            collections.insert(qsizetype(pick(quint64(collections.size()) + 1)), {id, title, {}});
            ids.append(note(m, Kind::AddCollection, id, title));
            break;
        }
        case 5: {
            if (collections.isEmpty())
                return;
            // The memberships are not noted as removed: the id is not used again, and check()
            // skips members of a collection that is gone.
            const QString id = collections.takeAt(qsizetype(pick(quint64(collections.size())))).id;
            ids.append(note(m, Kind::RemoveCollection, id));
            break;
        }
        case 6: {
            if (collections.isEmpty())
                return;
            auto &c = collections[qsizetype(pick(quint64(collections.size())))];
            // With a thousand possible titles, a wrong winner will seldom carry the right title by
            // chance.
            c.title = QStringLiteral("R%1").arg(pick(1000));
            ids.append(note(m, Kind::Rename, c.id, c.title));
            break;
        }
        case 7: {
            if (collections.isEmpty() || bookmarks.isEmpty())
                return;
            auto &c = collections[qsizetype(pick(quint64(collections.size())))];
            const QString key = bookmarks[qsizetype(pick(quint64(bookmarks.size())))].key;
            if (c.members.contains(key))
                return;
            c.members.insert(qsizetype(pick(quint64(c.members.size()) + 1)), key);
            ids.append(note(m, Kind::AddMember, c.id + QLatin1Char('|') + key));
            break;
        }
        default: {
            if (collections.isEmpty())
                return;
            auto &c = collections[qsizetype(pick(quint64(collections.size())))];
            if (c.members.isEmpty())
                return;
            const QString key = c.members.takeAt(qsizetype(pick(quint64(c.members.size()))));
            ids.append(note(m, Kind::RemoveMember, c.id + QLatin1Char('|') + key));
            break;
        }
        }
        changed(m, ids);
    }

    // An import: a few bookmarks (some already there) and a new collection holding them.
    void importSome(int index)
    {
        Machine &m = m_machines[size_t(index)];
        QList<int> ids;
        const QString id = QStringLiteral("c%1").arg(m_nextCollection++);
        SyncView::Collection collection{id, QStringLiteral("Imported %1").arg(id), {}};
        ids.append(note(m, Kind::AddCollection, id, collection.title));
        // Draws one to four keys out of sixteen. A key may come up twice or be in the list
        // already; it is then added neither twice to the collection nor again to the bookmarks.
        for (int i = 0, n = int(pick(4)) + 1; i < n; ++i) {
            const QString key = QStringLiteral("b%1").arg(pick(16));
            if (indexOf(m.lists.bookmarks, key) < 0) {
                m.lists.bookmarks.append({key, "imported"});
                ids.append(note(m, Kind::AddBookmark, key));
            }
            if (!collection.members.contains(key)) {
                collection.members.append(key);
                ids.append(note(m, Kind::AddMember, id + QLatin1Char('|') + key));
            }
        }
        m.lists.collections.append(collection);
        changed(m, ids);
    }

    // This machine only: its lists and its stored replica go; the shared lists come back. A change
    // that never left the machine goes with them, as the person asked.
    void reset(int index)
    {
        Machine &m = m_machines[size_t(index)];
        // Must be worked out before the ghosts are cleared. If the machine knows 1, 5 and 7 and
        // only 1 and 5 ever went into a shared file, 7 is withdrawn.
        m_withdrawn |= (m.listsGhost | m.storedGhost | m.pendingGhost) - m_published;
        trace(m.id + QStringLiteral(" reset"));
        // The folder and the clock are kept: the next round reads the shared files again, this
        // machine's own among them, and its clock does not fall back.
        m.lists = {};
        m.listsGhost.clear();
        m.stored.reset();
        m.storedGhost.clear();
        m.pending.reset();
        m.pendingGhost.clear();
        m.mergerSeeded = false;
    }

    // The start after a kill, before the person can change anything: a pending merge that the lists
    // already show becomes the stored replica; one they do not show is dropped.
    void restartIfKilled(int index)
    {
        Machine &m = m_machines[size_t(index)];
        // The flag is cleared even when no merge is pending, so that a kill is dealt with only
        // once.
        if (!std::exchange(m.killed, false) || !m.pending)
            return;
        const auto pending = SyncReplicaFile::decode(*m.pending);
        // In a helper, QVERIFY marks the test as failed but leaves only this function; the test
        // slot asks for the failure after run().
        QVERIFY(pending);
        // The pending merge carries the fingerprint of the lists it was to produce. A match means
        // the kill came after the lists were replaced, so only the last step is made up for.
        if (pending->localFingerprint == fingerprintOf(m.lists)) {
            m.stored = m.pending;
            m.storedGhost = m.pendingGhost;
        }
        m.pending.reset();
        m.pendingGhost.clear();
    }

    // One round, stopped dead before the given step (0: before the pending merge, 1: before the
    // lists, 2: before the pending merge becomes the stored replica, 3: before the shared file).
    void round(int index, int killBefore)
    {
        Machine &m = m_machines[size_t(index)];
        SyncRound::Input input;
        input.machineId = m.id;
        input.machineName = m.id;
        input.lists = m.lists;
        input.listsFingerprint = fingerprintOf(m.lists);
        // Collects the changes known to whatever goes into this round. The result is held to know
        // all of them, and the ghost is stored beside it.
        Ghost ghost = m.listsGhost;
        if (m.stored) {
            input.stored = SyncReplicaFile::decode(*m.stored);
            QVERIFY(input.stored);
            ghost |= m.storedGhost;
        }
        // A file cut short does not decode, so neither its state nor its ghost goes into the
        // round.
        for (const FileVersion &file : std::as_const(m.folder)) {
            if (auto replica = SyncReplicaFile::decode(file.bytes)) {
                input.folder.append(*replica);
                ghost |= file.ghost;
            }
        }
        // One token for each readable file, made of its name and a digest of its bytes, so new
        // content gives a new token. Both loops walk the same map and skip the same files, which
        // keeps the tokens in step with input.folder.
        QList<QByteArray> tokens;
        for (auto it = m.folder.cbegin(); it != m.folder.cend(); ++it) {
            if (SyncReplicaFile::decode(it->bytes))
                tokens.append(it.key().toUtf8() + '=' + QCryptographicHash::hash(it->bytes, QCryptographicHash::Sha1).toHex());
        }
        if (!m.mergerSeeded) {
            m.merger.setStored(input.stored);
            m.mergerSeeded = true;
        }
        // The whole round on a clock in the same state, then the merger's on the machine's own.
        HybridLogicalClock wholeClock(m.id, [this, index] { return m_now + m_machines[size_t(index)].skew; });
        // Without this the two rounds could stamp the same change differently. It has to happen
        // before the merger runs, because that moves the machine's own clock on.
        wholeClock.observe(m.clock->latest());
        const SyncRound::Result whole = SyncRound::run(input, wholeClock);
        const SyncRound::Result result = m.merger.run(input, tokens, *m.clock);
        const QString difference = differenceOf(whole, result);
        if (!difference.isEmpty()) {
            fail(QStringLiteral("%1's round (%2) is not a whole round's: %3")
                          .arg(m.id, m.merger.lastRoundInPlace() ? QStringLiteral("in place") : QStringLiteral("whole"), difference));
            return;
        }
        if (!(wholeClock.latest() == m.clock->latest())) {
            fail(QStringLiteral("%1's clock after its round is not as after a whole round").arg(m.id));
            return;
        }
        // The merger's answer for each file, by its place in input.folder, must be the one found
        // by comparing the whole states.
        for (qsizetype i = 0; i < input.folder.size(); ++i) {
            if (m.merger.fileHoldsResult(i) != input.folder[i].state.covers(result.replica.state)) {
                fail(QStringLiteral("%1 says wrongly whether a file holds its round's state").arg(m.id));
                return;
            }
        }
        if (!(m.merger.latestStamp() == result.replica.state.latestStamp())) {
            fail(QStringLiteral("%1's latest stamp is not its state's").arg(m.id));
            return;
        }
        // Counted so that the test can show at its end that merging in place was used at all.
        if (m.merger.lastRoundInPlace())
            ++m_inPlaceRounds;
        trace(QStringLiteral("%1 round kill %2: %3 files, recorded %4, take in %5, store %6, write %7")
                  .arg(m.id).arg(killBefore).arg(input.folder.size()).arg(result.recordedLocalChanges)
                  .arg(bool(result.takeIn)).arg(result.storeReplica).arg(result.writeOwnFile));
        {
            // Follows one fixed bookmark through the rounds for the trace. Nothing after this
            // block depends on it.
            const auto &e = result.replica.state.elements(SyncState::Bookmarks).value(QStringLiteral("b3"));
            bool inLists = false; for (auto &i : input.lists.bookmarks) inLists |= i.key == QStringLiteral("b3");
            bool inOwn = input.stored && input.stored->state.elements(SyncState::Bookmarks).value(QStringLiteral("b3")).present.value;
            trace(QStringLiteral("   b3 present=%1 stamp=%2/%3/%4 lists=%5 stored=%6 fpmatch=%7").arg(e.present.value).arg(e.present.stamp.millis).arg(e.present.stamp.counter).arg(e.present.stamp.node).arg(inLists).arg(inOwn).arg(input.stored && input.stored->localFingerprint == input.listsFingerprint));
        }
        // Set even when this round turns out not to have the step at which it was to stop; the
        // next start then simply finds nothing pending.
        m.killed = killBefore >= 0;
        // A kill ends the worker with the process.
        m.mergerSeeded = !m.killed;
        if (result.takeIn) {
            if (killBefore == 0)
                return;
            SyncReplica pending = result.replica;
            // The fingerprint is that of the lists about to be written, not of those read. The
            // start after a kill relies on this to tell the two apart.
            pending.localFingerprint = fingerprintOf(*result.takeIn);
            m.pending = SyncReplicaFile::encode(pending);
            m.pendingGhost = ghost;
            // The lists are still the old ones here, so the restart finds another fingerprint and
            // drops the pending merge.
            if (killBefore == 1)
                return;
            m.lists = *result.takeIn;
            m.listsGhost = ghost;
            // The lists are already the new ones, so the restart finds a match and makes the
            // pending merge the stored replica.
            if (killBefore == 2)
                return;
            m.stored = m.pending;
            m.storedGhost = ghost;
            m.pending.reset();
            m.pendingGhost.clear();
            m.merger.commit(pending);
        } else if (result.storeReplica) {
            // The lists stay as they are, so the replica is stored in one write without a pending
            // merge, and kills 0 to 2 all come before it.
            if (killBefore >= 0 && killBefore <= 2)
                return;
            m.stored = SyncReplicaFile::encode(result.replica);
            m.storedGhost = ghost;
            m.merger.commit(result.replica);
        } else {
            // Nothing is stored, but the merger still learns the result, to start from it in the
            // next round.
            m.merger.commit(result.replica);
        }
        if (!result.writeOwnFile || killBefore == 3)
            return;
        SyncReplica shared = result.replica;
        // The fingerprint describes this machine's own lists and would mean nothing to the others.
        shared.localFingerprint.clear();
        publish(index, {SyncReplicaFile::encode(shared), ghost});
    }

    // Puts the file into the sender's own folder at once and sends it to the other two, each with
    // its own delay and mishaps. m_latest keeps the last version, so settle() can hand over what
    // got lost.
    void publish(int from, const FileVersion &version)
    {
        const QString name = m_machines[size_t(from)].id + QStringLiteral(".replica");
        m_machines[size_t(from)].folder[name] = version;
        m_latest[from] = version;
        m_published |= version.ghost;
        for (int to = 0; to < 3; ++to) {
            if (to == from || chance(0.05)) // now and then a file never arrives
                continue;
            // Up to six seconds on the way, while a step takes less than 1.5. An older version can
            // thus land after a newer one and replace it for a while.
            const qint64 at = m_now + qint64(pick(6000));
            if (chance(0.1)) { // still on its way: cut short first
                // Keeps from 0 bytes up to one less than the whole. The ghost is emptied because a
                // reader learns nothing from it, and the full file follows at the same time or
                // later.
                FileVersion partial = version;
                partial.bytes.truncate(qsizetype(pick(quint64(version.bytes.size()))));
                partial.ghost.clear();
                m_deliveries.append({to, name, partial, at});
            }
            QString as = name;
            // A conflict copy lands beside the regular file, which stays at its older version.
            if (chance(0.08))
                as = m_machines[size_t(from)].id + QStringLiteral(".sync-conflict-%1.replica").arg(pick(100000));
            m_deliveries.append({to, as, version, at + qint64(pick(2000))});
        }
    }

    void deliverDue(bool all)
    {
        for (qsizetype i = 0; i < m_deliveries.size();) {
            if (all || m_deliveries[i].at <= m_now) {
                // Taking the entry out moves the next one to place i, so i goes up only when
                // nothing was taken. Files due in the same call land in the order they were sent,
                // so a cut file comes before its full version.
                const Delivery d = m_deliveries.takeAt(i);
                m_machines[size_t(d.target)].folder[d.name] = d.version;
            } else {
                ++i;
            }
        }
    }

    // Everything arrives, every machine reads every other's last file, until nothing changes.
    void settle()
    {
        // All eight passes are run, whether or not anything still changes; check() then finds out
        // if the machines agree.
        for (int pass = 0; pass < 8; ++pass) {
            deliverDue(true);
            for (int from = 0; from < 3; ++from) {
                // A machine that never wrote a shared file has nothing to hand over.
                if (!m_latest.contains(from))
                    continue;
                // Overwrites whatever stood under the regular name, which makes good files that
                // were lost, cut short or overtaken. Conflict copies stay and are read as well.
                const QString name = m_machines[size_t(from)].id + QStringLiteral(".replica");
                for (Machine &m : m_machines)
                    m.folder[name] = m_latest[from];
            }
            for (int i = 0; i < 3; ++i) {
                m_now += 1000;
                // The last step of run() may have killed this machine, so its pending merge has to
                // be settled before the round.
                restartIfKilled(i);
                round(i, -1);
            }
        }
    }

    // The only source of chance, so the seed fixes the whole history. One more or one fewer draw
    // anywhere changes the course of each seed, and the standard leaves the distributions to the
    // library, so another standard library may replay a seed differently.
    std::mt19937_64 m_random;
    std::vector<Machine> m_machines;
    QList<Action> m_actions;
    QHash<QString, QList<int>> m_byKey;
    QHash<QString, QList<int>> m_titles;
    QList<Delivery> m_deliveries;
    QHash<int, FileVersion> m_latest;
    // Changes that went into at least one shared file. A reset can no longer take these back.
    Ghost m_published;
    Ghost m_withdrawn;
    // Simulated milliseconds. They move on only in run() and settle(), so a history does not
    // depend on the speed of the computer.
    qint64 m_now = 1'800'000'000'000;
    int m_nextCollection = 0;
    int m_inPlaceRounds = 0;
    QString m_fault;
};

} // namespace

class tst_SyncModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomHistoriesConverge();
};

void tst_SyncModel::randomHistoriesConverge()
{
    // Text that is not a number reads as 0, which counts as no seed given.
    const quint64 fixedSeed = qEnvironmentVariableIsSet("DEDERU_SYNC_MODEL_SEED")
        ? qEnvironmentVariable("DEDERU_SYNC_MODEL_SEED").toULongLong() : 0;
    const int runs = fixedSeed ? 1 : qEnvironmentVariableIntValue("DEDERU_SYNC_MODEL_RUNS") > 0
        ? qEnvironmentVariableIntValue("DEDERU_SYNC_MODEL_RUNS") : SanitizerBuild::kActive ? 300 : 2500;
    // The 1 added keeps the first seed from being 0, which could not be replayed.
    const quint64 firstSeed = fixedSeed ? fixedSeed : quint64(QRandomGenerator::global()->generate64() % 1'000'000'000) + 1;
    const int seconds = qEnvironmentVariableIntValue("DEDERU_SYNC_MODEL_SECONDS") > 0
        ? qEnvironmentVariableIntValue("DEDERU_SYNC_MODEL_SECONDS") : 150;
    QDeadlineTimer budget(std::chrono::seconds{seconds});
    qint64 actions = 0;
    qint64 inPlace = 0;
    int run = 0;
    // The first history runs even if the time is already up, so the test never passes without
    // having tried anything. The time is looked at only between histories; one that has begun is
    // finished.
    for (; run < runs && (run == 0 || !budget.hasExpired()); ++run) {
        const quint64 seed = fixedSeed ? fixedSeed : firstSeed + quint64(run);
        History history(seed);
        history.run(60);
        // Catches a QVERIFY that failed inside History, which returned only from the helper it
        // stands in.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("seed %1 (DEDERU_SYNC_MODEL_SEED=%1 replays it)").arg(seed)));
        if (!history.fault().isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1: %2 (DEDERU_SYNC_MODEL_SEED=%1 replays it)").arg(seed).arg(history.fault())));
        const QString fault = history.check();
        if (!fault.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1: %2 (DEDERU_SYNC_MODEL_SEED=%1 replays it)").arg(seed).arg(fault)));
        actions += history.actions();
        inPlace += history.inPlaceRounds();
    }
    qInfo("%d histories from seed %llu, %lld changes, %lld rounds merged in place", run, firstSeed, actions, inPlace);
    // The rounds that merge only what changed are the ones checked against whole rounds.
    QVERIFY(inPlace > 0);
}

QTEST_GUILESS_MAIN(tst_SyncModel)
#include "tst_SyncModel.moc"
