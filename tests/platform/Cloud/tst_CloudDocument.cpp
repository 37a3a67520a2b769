/*
 * Drives the cloud document, its package folder, the query and the file versions against real
 * files below a root that each test gets anew. A test document supplies the members to save and
 * records what it is given to load, while a helper turns calls with a completion into an answer
 * waited for. State notices are gathered beside it, so a test can compare both reads and notices
 * with what it did to the folder. Tests about settling changes stop the program's clock and move
 * it by hand, yet still let the event loop run in real time for file changes to arrive.
 */
#include <atomic>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>

#include "Cloud/CloudContainer.h"
#include "Cloud/CloudDocument.h"
#include "Cloud/CloudFileVersion.h"
#include "Cloud/CloudPackage.h"
#include "Cloud/CloudQuery.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "support/LinkVictim.h"
#include "support/TestPaths.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

// Goes through milliseconds, so a fraction survives: 1356998400.25 becomes 1356998400250. Anything
// finer than a millisecond is cut off.
QDateTime at(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

// Without a time, or with zero, the member carries a null date instead of the epoch.
CloudMember member(const QByteArray &contents, double seconds = 0)
{
    return {contents, seconds > 0 ? at(seconds) : QDateTime()};
}

// QVERIFY returns from the function it stands in, which is why this one returns void. A failure
// here marks the test as failed but does not leave the calling test function.
void writeFile(const QString &path, const QByteArray &bytes, double seconds = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The bytes must be out before the date is set; buffered data written later, on closing, would
    // renew the modification time.
    QVERIFY(file.flush());
    if (seconds > 0)
        QVERIFY(file.setFileTime(at(seconds), QFileDevice::FileModificationTime));
}

// A document whose members are set by the test and whose reads are recorded.
class TestDocument final : public CloudDocument {
public:
    using CloudDocument::CloudDocument;
    // Left unset, the document has nothing to save, and contentsForType() returns an empty
    // function.
    std::optional<CloudPackage::Members> toSave;
    QList<std::optional<CloudPackage::Members>> loads;
    // The thread that made the members of the last save.
    std::atomic<QThread *> madeOn{nullptr};

protected:
    // The returned function holds its own copy of the members, so a test may set toSave anew
    // without touching a save under way. It runs on another thread, hence the atomic pointer, and
    // it writes through this, so the document has to outlive the save.
    Contents contentsForType() override
    {
        if (!toSave)
            return {};
        return [this, members = *toSave]() -> std::optional<CloudPackage::Members> {
            madeOn = QThread::currentThread();
            return members;
        };
    }
    // A load without contents is recorded too, as an empty optional, and answered with false. The
    // length of the list is therefore the number of reads, which the tests compare.
    bool loadFromContents(const std::optional<CloudPackage::Members> &contents) override
    {
        loads.append(contents);
        return contents.has_value();
    }
};

// Counts the state-change notices of one document with the state each one found.
class StateNotices final : public QObject {
public:
    explicit StateNotices(CloudDocument *document)
    {
        // The notification's name is shared by all documents, so the sender is compared with the
        // one watched. The state is asked from the document when the notice arrives, which shows
        // whether it was already set by then. The document is held as a plain pointer and must
        // live as long as notices can come.
        NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(CloudDocument::kStateChangedNotification), [this, document](const Notification &n) {
                if (n.object.value<QObject *>() == document)
                    states.append(document->documentState());
            });
    }
    QList<int> states;
};

// Runs a completion-taking call and waits for its answer.
template <class Call> bool finished(Call call)
{
    // The optional tells "no answer yet" from an answer of false, and works whether the completion
    // runs within the call or later from the event loop. A timeout gives false, the same as a
    // failed call.
    std::optional<bool> result;
    call([&result](bool success) { result = success; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kTimeout))
        return false;
    return *result;
}

} // namespace

class tst_CloudDocument : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestPaths> m_paths;
    // Just the path is set in init(). The tests make the package themselves or let a save make it,
    // so nothing lies there at the start.
    QString m_package;

private Q_SLOTS:
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        m_package = m_paths->root() + QStringLiteral("/cloud/Documents/Bookmarks.qnb");
    }
    void cleanup()
    {
        // Qt Test runs this after a failed test as well, so a clock fixed by one test does not
        // stay fixed for the next.
        Clock::useSystemTime();
        m_paths.reset();
    }

    // The settings are names below the test's root, apart from the empty one, which is passed on
    // empty. Every folder that cannot be used is expected to give an empty path, the same as no
    // setting.
    void containerSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty, the default") << "" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("not writable") << "locked" << false;
        QTest::newRow("a writable folder") << "cloud" << true;
    }
    void containerSetting()
    {
        QFETCH(QString, setting);
        QFETCH(bool, usable);
        const QDir root(m_paths->root());
        root.mkpath(QStringLiteral("cloud"));
        root.mkpath(QStringLiteral("locked"));
        // Read and search rights without the write right: the folder can be entered and listed,
        // but no file can be made in it.
        QFile::setPermissions(root.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);
        writeFile(root.filePath(QStringLiteral("file")), "x");
        // An empty setting must not be joined with the root, since the result would name the root
        // itself, a folder that exists.
        UserDefaults::standardUserDefaults().setObject(setting.isEmpty() ? QString() : root.filePath(setting),
                                                       QString::fromLatin1(CloudContainer::kFolderKey));
        // Permission bits do not hold back the superuser, so for that user the locked folder would
        // count as writable and the row would fail.
        const bool rootUser = ::geteuid() == 0;
        if (setting == QLatin1String("locked") && rootUser)
            QSKIP("the superuser writes everywhere");
        QCOMPARE(CloudContainer::ubiquityContainer(), usable ? root.filePath(setting) : QString());
    }

    void queryFindsThePackagesByName_data()
    {
        QTest::addColumn<QStringList>("packages");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one") << QStringList{"Bookmarks.qnb"};
        QTest::newRow("two") << QStringList{"Bookmarks.qnb", "old/Bookmarks.qnb"};
    }
    void queryFindsThePackagesByName()
    {
        QFETCH(QStringList, packages);
        const QString container = m_paths->root() + QStringLiteral("/cloud");
        QDir documents(container + QStringLiteral("/Documents"));
        documents.mkpath(QStringLiteral("."));
        // A package of another name lies there in every row, so a query that took any package
        // would give one result too many.
        writeFile(documents.filePath(QStringLiteral("Other.qnb/bookmarks.plist")), "x");
        QStringList expected;
        for (const QString &package : packages) {
            writeFile(documents.filePath(package + QStringLiteral("/bookmarks.plist")), "x");
            expected.append(documents.filePath(package));
        }
        CloudQuery query(container, QStringLiteral("Bookmarks.qnb"));
        int finishedCount = 0;
        // The handler is set before the query starts, so the end of the gathering cannot be
        // missed. The results are compared in order: the package directly in the folder comes
        // before the one in "old".
        query.setDidFinishGathering([&] { ++finishedCount; });
        query.startQuery();
        QTRY_COMPARE_WITH_TIMEOUT(finishedCount, 1, kTimeout);
        QCOMPARE(query.results(), expected);
    }

    void savingOpeningAndReverting_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("packageThere");
        QTest::addColumn<QStringList>("membersAfter");
        // The package there holds "bookmarks.plist" and "collections.plist"; the save gives only
        // "bookmarks.plist" and "searchhistory.plist".
        QTest::newRow("creating") << int(CloudDocument::SaveForCreating) << false
                                  << QStringList{"bookmarks.plist", "searchhistory.plist"};
        QTest::newRow("creating over a package") << int(CloudDocument::SaveForCreating) << true
                                                 << QStringList{"bookmarks.plist", "collections.plist", "searchhistory.plist"};
        QTest::newRow("overwriting removes what is left out") << int(CloudDocument::SaveForOverwriting) << true
                                                              << QStringList{"bookmarks.plist", "searchhistory.plist"};
    }
    void savingOpeningAndReverting()
    {
        QFETCH(int, operation);
        QFETCH(bool, packageThere);
        QFETCH(QStringList, membersAfter);
        if (packageThere) {
            writeFile(m_package + QStringLiteral("/bookmarks.plist"), "old bookmarks", 1000);
            writeFile(m_package + QStringLiteral("/collections.plist"), "old collections", 1000);
        }
        TestDocument document(m_package);
        QCOMPARE(document.documentState(), int(CloudDocument::StateClosed));
        // One date is a whole second and the other has a quarter, which a store of whole seconds
        // would lose.
        document.toSave = CloudPackage::Members{{"bookmarks.plist", member("new bookmarks", 1356998400)},
                                                {"searchhistory.plist", member("history", 1356998400.25)}};
        QVERIFY(finished([&](auto done) {
            document.saveToURL(m_package, CloudDocument::SaveOperation(operation), done);
        }));
        QCOMPARE(document.documentState(), int(CloudDocument::StateNormal));
        // Hidden files are listed as well, so a temporary file with a leading dot left behind by
        // the save would break the comparison. The list comes sorted by name, as the expected one
        // is written.
        QCOMPARE(QDir(m_package).entryList(QDir::Files | QDir::Hidden), membersAfter);
        // The members, archives in the program, are made off the main thread.
        QVERIFY(document.madeOn.load());
        QVERIFY(document.madeOn.load() != QThread::currentThread());

        // A second document does the reading, so the members come from the disk and not from
        // anything the first one still holds.
        TestDocument reader(m_package);
        QVERIFY(finished([&](auto done) { reader.openWithCompletionHandler(done); }));
        QCOMPARE(reader.loads.size(), 1);
        const CloudPackage::Members read = *reader.loads.first();
        QCOMPARE(read.value("bookmarks.plist").contents, QByteArray("new bookmarks"));
        // Dates come back exactly, the fraction too.
        QCOMPARE(read.value("bookmarks.plist").modificationDate, at(1356998400));
        QCOMPARE(read.value("bookmarks.plist").modificationDate.toMSecsSinceEpoch(), 1356998400000LL);
        QCOMPARE(read.value("searchhistory.plist").modificationDate, at(1356998400.25));

        // Revert reads what is there now.
        writeFile(m_package + QStringLiteral("/bookmarks.plist"), "changed elsewhere", 2000);
        QVERIFY(finished([&](auto done) { reader.revertToContentsOfURL(m_package, done); }));
        QCOMPARE(reader.loads.size(), 2);
        QCOMPARE(reader.loads.last()->value("bookmarks.plist").contents, QByteArray("changed elsewhere"));
    }

    void nothingToSaveWritesNothing()
    {
        // With toSave unset the save has to answer false, and it must not leave an empty package
        // folder behind.
        TestDocument document(m_package);
        QVERIFY(!finished([&](auto done) { document.saveToURL(m_package, CloudDocument::SaveForCreating, done); }));
        QVERIFY(!QFileInfo::exists(m_package));
    }

    void stateChanges()
    {
        TestDocument document(m_package);
        StateNotices notices(&document);
        document.toSave = CloudPackage::Members{{"bookmarks.plist", member("b")}};
        QVERIFY(finished([&](auto done) { document.saveToURL(m_package, CloudDocument::SaveForCreating, done); }));
        QVERIFY(finished([&](auto done) { document.openWithCompletionHandler(done); }));
        QVERIFY(finished([&](auto done) { document.closeWithCompletionHandler(done); }));
        // One notice for each step, in order: the save and the opening find the state 0, the
        // closing finds 1.
        QCOMPARE(notices.states, (QList<int>{0, 0, 1}));

        // A conflict copy beside a member: in conflict while it lies there.
        writeFile(m_package + QStringLiteral("/bookmarks.sync-conflict-20240101-101010-ABCDEF.plist"), "c");
        QVERIFY(finished([&](auto done) { document.openWithCompletionHandler(done); }));
        QCOMPARE(notices.states.last(), int(CloudDocument::StateInConflict));

        // A write that fails: the package is no folder any more.
        QVERIFY(QDir(m_package).removeRecursively());
        // A plain file now has the package's path, so no member can be written below it. The
        // states are flags, which is why the error is tested with a mask: other bits may be set
        // beside it.
        writeFile(m_package, "a file where the package was");
        QVERIFY(!finished([&](auto done) { document.saveToURL(m_package, CloudDocument::SaveForOverwriting, done); }));
        QVERIFY(document.documentState() & CloudDocument::StateSavingError);
        QVERIFY(notices.states.last() & CloudDocument::StateSavingError);
        QVERIFY(!notices.states.contains(CloudDocument::StateEditingDisabled));
    }

    void conflictCopyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copy");
        QTest::newRow("sync-conflict") << "bookmarks.sync-conflict-20240101-101010-ABCDEF.plist" << true;
        QTest::newRow("conflicted copy") << "bookmarks (Anna's conflicted copy 2024-01-01).plist" << true;
        QTest::newRow("underscore conflict") << "bookmarks_conflict-20240101-101010.plist" << true;
        QTest::newRow("the member") << "bookmarks.plist" << false;
        QTest::newRow("another member's copy") << "collections.sync-conflict-20240101-101010-ABCDEF.plist" << false;
        QTest::newRow("another extension") << "bookmarks.sync-conflict-20240101-101010-ABCDEF.txt" << false;
        QTest::newRow("a temporary file") << ".bookmarks.plist.Ab12Cd" << false;
    }
    void conflictCopyNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, copy);
        QCOMPARE(CloudPackage::isConflictCopyOf(name, QStringLiteral("bookmarks.plist")), copy);
        // No copy of any kind is read as a member.
        writeFile(m_package + QStringLiteral("/") + name, "x");
        const auto members = CloudPackage::read(m_package);
        QVERIFY(members);
        // A name is read as a member if it is no copy of bookmarks.plist, has no leading dot and
        // is no copy of any other member. The last term is needed for the copy of
        // collections.plist, where the first answer is false and the file still must not be read.
        QCOMPARE(members->contains(name), !copy && !name.startsWith(QLatin1Char('.')) && !CloudPackage::isConflictCopy(name));
    }

    void linkedAndOversizedFilesAreNoMembers()
    {
        const QString secret = m_paths->root() + QStringLiteral("/secret.txt");
        writeFile(secret, "not for the cloud");
        writeFile(m_package + QStringLiteral("/bookmarks.plist"), "b");
        QVERIFY(QFile::link(secret, m_package + QStringLiteral("/collections.plist")));
        QFile big(m_package + QStringLiteral("/searchhistory.plist"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte above the limit, reached by setting the length instead of writing that much
        // data.
        QVERIFY(big.resize(CloudPackage::kMaximumMemberSize + 1));
        big.close();
        const auto members = CloudPackage::read(m_package);
        QVERIFY(members);
        QCOMPARE(members->keys(), QStringList{"bookmarks.plist"});
    }

    // A link where the package, its Documents folder or a member should be: nothing is read,
    // written or removed through it, and the folder it points to stays as it was.
    void linksInTheSharedFolderAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("package") << "package";
        QTest::newRow("Documents") << "Documents";
        QTest::newRow("member") << "member";
    }
    void linksInTheSharedFolderAreNeverFollowed()
    {
        QFETCH(QString, where);
        const QString victim = m_paths->root() + QStringLiteral("/victim");
        QVERIFY(LinkVictim::fill(victim));
        const QString documents = QFileInfo(m_package).absolutePath();
        if (where == QLatin1String("Documents")) {
            // Just the parent is made, because the link itself takes the name Documents and that
            // name has to be free.
            QVERIFY(QDir().mkpath(QFileInfo(documents).absolutePath()));
            QVERIFY(QFile::link(victim, documents));
            // Without the link check the package would be the victim's own subfolder.
            QVERIFY(QDir().mkpath(victim + QStringLiteral("/Bookmarks.qnb")));
            writeFile(victim + QStringLiteral("/Bookmarks.qnb/bookmarks.plist"), "inside", 1000);
            writeFile(victim + QStringLiteral("/Bookmarks.qnb/bookmarks.sync-conflict-3.plist"), "inside", 1000);
        } else if (where == QLatin1String("package")) {
            QVERIFY(QDir().mkpath(documents));
            QVERIFY(QFile::link(victim, m_package));
        } else {
            QVERIFY(QDir().mkpath(m_package));
            QVERIFY(QFile::link(victim + QStringLiteral("/bookmarks.plist"), m_package + QStringLiteral("/bookmarks.plist")));
            // A conflict copy in a real package gives the removal of other versions something to
            // work on while the member beside it is a link.
            writeFile(m_package + QStringLiteral("/bookmarks.sync-conflict-2.plist"), "copy", 500);
        }
        // Taken after the set-up, since the Documents case puts files of its own into the victim
        // folder.
        const QMap<QString, QString> before = LinkVictim::snapshot(victim);

        // With a linked package or Documents folder the read gives nothing at all. With a linked
        // member the package is still read, and just that member is missing.
        const bool whole = where != QLatin1String("member");
        const auto read = CloudPackage::read(m_package);
        if (whole)
            QVERIFY(!read);
        else
            QVERIFY(read && !read->contains(QStringLiteral("bookmarks.plist")));
        QString error;
        CloudPackage::Members members{{QStringLiteral("bookmarks.plist"), member("new", 2000)},
                                      {QStringLiteral("collections.plist"), member("new", 2000)}};
        QVERIFY(!CloudPackage::write(m_package, members, true, &error));
        QVERIFY2(error.contains(QStringLiteral("symbolic link")), qPrintable(error));
        QVERIFY(!CloudPackage::writeMemberFile(m_package + QStringLiteral("/bookmarks.plist"), "new", at(2000)));
        // No answer is checked here; the snapshot below tells. In the Documents case the victim's
        // subfolder holds a conflict copy, which would be gone if the link had been followed.
        CloudFileVersion::removeOtherVersionsOfItemAtURL(m_package + QStringLiteral("/bookmarks.plist"));
        QVERIFY(!CloudPackage::remove(m_package, &error));
        if (whole) {
            // Asked just where the way to the package is a link. In the member case the package is
            // a real folder, for which an empty result would be wrong.
            CloudQuery query(QFileInfo(documents).absolutePath(), QStringLiteral("Bookmarks.qnb"));
            bool gathered = false;
            query.setDidFinishGathering([&] { gathered = true; });
            query.startQuery();
            QTRY_VERIFY_WITH_TIMEOUT(gathered, kTimeout);
            QCOMPARE(query.results(), QStringList());
        }
        QCOMPARE(LinkVictim::snapshot(victim), before);
        // The link itself is left where it was.
        QVERIFY(QFileInfo(where == QLatin1String("Documents") ? documents
                          : where == QLatin1String("package") ? m_package
                                                              : m_package + QStringLiteral("/bookmarks.plist"))
                    .isSymLink());
    }

    // Removing a package takes its own files and then the folder; something else inside keeps the
    // folder, and nothing below a subfolder or behind a link goes.
    void removalTakesOnlyThePackagesOwnFiles()
    {
        const QString victim = m_paths->root() + QStringLiteral("/victim");
        QVERIFY(LinkVictim::fill(victim));
        const QMap<QString, QString> before = LinkVictim::snapshot(victim);
        writeFile(m_package + QStringLiteral("/bookmarks.plist"), "b");
        writeFile(m_package + QStringLiteral("/bookmarks.sync-conflict-1.plist"), "c");
        QVERIFY(CloudPackage::remove(m_package));
        QVERIFY(!QFileInfo::exists(m_package));
        // Removing a package that is already gone counts as success.
        QVERIFY(CloudPackage::remove(m_package));

        writeFile(m_package + QStringLiteral("/bookmarks.plist"), "b");
        QVERIFY(QFile::link(victim, m_package + QStringLiteral("/elsewhere")));
        // The answer is false because the folder stays, yet the package's own file is gone: the
        // removal goes as far as it can and does not put anything back.
        QVERIFY(!CloudPackage::remove(m_package));
        QVERIFY(!QFileInfo::exists(m_package + QStringLiteral("/bookmarks.plist")));
        QVERIFY(QFileInfo(m_package + QStringLiteral("/elsewhere")).isSymLink());
        QCOMPARE(LinkVictim::snapshot(victim), before);
    }

    void anotherWritersBurstRereadsOnceOwnSavesNever()
    {
        TestDocument document(m_package);
        document.toSave = CloudPackage::Members{{"bookmarks.plist", member("b", 1000)}};
        QVERIFY(finished([&](auto done) { document.saveToURL(m_package, CloudDocument::SaveForCreating, done); }));
        QVERIFY(finished([&](auto done) { document.openWithCompletionHandler(done); }));
        // Made after the opening, so the notices of the first save and the opening are not
        // counted. From the next line on, the program's time moves just by the calls to advance().
        StateNotices notices(&document);
        Clock::setFixedSeconds(5000);

        // Our own save: its changes settle and nothing is read.
        document.toSave = CloudPackage::Members{{"bookmarks.plist", member("ours", 2000)}};
        QVERIFY(finished([&](auto done) { document.saveToURL(m_package, CloudDocument::SaveForOverwriting, done); }));
        // A change on disk is reported through the event loop, so the test first waits until a
        // delayed call is pending; moving the clock earlier would pass over it. The real wait
        // between the two advances lets late reports of the same save come in and settle too. The
        // one load is the opening.
        QTRY_VERIFY_WITH_TIMEOUT(DelayedCall::pendingCount(&document) > 0, kTimeout);
        Clock::advance(CloudDocument::kChangeSettleSeconds + 0.1);
        QTest::qWait(100);
        Clock::advance(CloudDocument::kChangeSettleSeconds + 0.1);
        QCOMPARE(document.loads.size(), 1);
        QVERIFY(notices.states.isEmpty());

        // Another writer changes two members in a burst, then a third change comes before the
        // second settled: one read, one notice.
        writeFile(m_package + QStringLiteral("/bookmarks.plist"), "theirs", 3000);
        QTRY_VERIFY_WITH_TIMEOUT(DelayedCall::pendingCount(&document) > 0, kTimeout);
        Clock::advance(0.5);
        CloudPackage::writeMemberFile(m_package + QStringLiteral("/collections.plist"), "theirs too", at(3000));
        QTest::qWait(200);
        // Now 1.1 seconds have passed since the first change and 0.6 since the second. Still no
        // new load means that the second change started the wait again, which holds for a settling
        // time above 0.6 seconds.
        Clock::advance(0.6);
        QCOMPARE(document.loads.size(), 1);
        Clock::advance(CloudDocument::kChangeSettleSeconds);
        QTRY_COMPARE_WITH_TIMEOUT(document.loads.size(), 2, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(notices.states, QList<int>{0}, kTimeout);
        QCOMPARE(document.loads.last()->value("collections.plist").contents, QByteArray("theirs too"));
        // Twenty more seconds in two steps, with a real wait between them, bring up any call still
        // pending: neither another read nor another notice may follow.
        Clock::advance(10);
        QTest::qWait(200);
        Clock::advance(10);
        QCOMPARE(document.loads.size(), 2);
        QCOMPARE(notices.states.size(), 1);
    }

    // A process killed between two members leaves each member whole: the first new with its new
    // date, the second old with its old date, and no stray member.
    void killBetweenTwoMembersLeavesEachWhole()
    {
        writeFile(m_package + QStringLiteral("/bookmarks.plist"), "old bookmarks", 1000);
        writeFile(m_package + QStringLiteral("/collections.plist"), "old collections", 1000);
        const CloudPackage::Members members{{"bookmarks.plist", member(QByteArray(100000, 'b'), 2000)},
                                            {"collections.plist", member(QByteArray(100000, 'c'), 2000)}};
        // The write is killed in a child process, so the test itself goes on and can look at what
        // was left on disk.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The hook is set in the child's own copy of the memory, so the parent's later calls
            // run without it. SIGKILL cannot be caught, so no destructor or clean-up runs. The
            // plus sign turns the lambda into a plain function pointer. Were the hook not called,
            // the child would exit normally and the WIFSIGNALED check would fail.
            CloudPackage::setStepHook(+[] { std::raise(SIGKILL); });
            CloudPackage::write(m_package, members, true);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const auto read = CloudPackage::read(m_package);
        QVERIFY(read);
        // The new contents are 100000 equal bytes and the old ones a short text, so a member
        // written in part would match neither. The keys show that a half-finished file of the
        // second member is not taken for a member.
        QCOMPARE(read->keys(), (QStringList{"bookmarks.plist", "collections.plist"}));
        QCOMPARE(read->value("bookmarks.plist").contents, QByteArray(100000, 'b'));
        QCOMPARE(read->value("bookmarks.plist").modificationDate, at(2000));
        QCOMPARE(read->value("collections.plist").contents, QByteArray("old collections"));
        QCOMPARE(read->value("collections.plist").modificationDate, at(1000));
    }

    void fileVersions()
    {
        const QString memberPath = m_package + QStringLiteral("/bookmarks.plist");
        writeFile(memberPath, "current", 1000);
        writeFile(m_package + QStringLiteral("/bookmarks.sync-conflict-1.plist"), "older", 500);
        writeFile(m_package + QStringLiteral("/bookmarks (conflicted copy).plist"), "newer", 3000);
        const auto current = CloudFileVersion::currentVersionOfItemAtURL(memberPath);
        QVERIFY(current);
        QCOMPARE(current->modificationDate(), at(1000));
        auto versions = CloudFileVersion::unresolvedConflictVersionsOfItemAtURL(memberPath);
        QVERIFY(versions);
        QCOMPARE(versions->size(), 2);
        // The copy is found by its date, so the test does not rest on the order in which the
        // versions are listed.
        const auto newer = std::find_if(versions->cbegin(), versions->cend(),
                                        [](const CloudFileVersion &v) { return v.modificationDate() == at(3000); });
        QVERIFY(newer != versions->cend());
        // The newer copy takes the member's place first, while its file still lies there, and then
        // the copies are cleared away. Afterwards the member has both the contents and the date of
        // that copy.
        QVERIFY(newer->replaceItemAtURL(memberPath));
        QVERIFY(CloudFileVersion::removeOtherVersionsOfItemAtURL(memberPath));
        QCOMPARE(CloudFileVersion::unresolvedConflictVersionsOfItemAtURL(memberPath)->size(), 0);
        const auto members = CloudPackage::read(m_package);
        QCOMPARE(members->value("bookmarks.plist").contents, QByteArray("newer"));
        QCOMPARE(members->value("bookmarks.plist").modificationDate, at(3000));
        // A member without a file has no current version, even though its package exists.
        QVERIFY(!CloudFileVersion::currentVersionOfItemAtURL(m_package + QStringLiteral("/collections.plist")));
    }
};

// Runs with a core application and no display; the application's event loop is what the waits
// above depend on.
QTEST_GUILESS_MAIN(tst_CloudDocument)
#include "tst_CloudDocument.moc"
