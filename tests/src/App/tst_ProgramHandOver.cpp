#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "App/DataFolderLock.h"
#include "App/ProgramHandOver.h"
#include "support/SanitizerBuild.h"
#include "support/TestFolders.h"
#include "support/TestShard.h"

// Later starts on a data folder hand their link or file to the program that holds it, as real
// processes: they end with its answer and write nothing there.
namespace {
// The password of the links with a login; no refusal may print it.
const QString kSecret = QStringLiteral("secretpw77");
} // namespace

class tst_ProgramHandOver : public QObject {
    Q_OBJECT

    // Under the sanitizers, on a machine loaded by several copies of the suite, three files of 16 MiB
    // took more than a minute to pass through the holder's one thread.
    static constexpr int kWaitMs = SanitizerBuild::kActive ? 180000 : 60000;
    static constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

    struct Folders {
        explicit Folders(const QString &runtimeBelowHome = QStringLiteral("runtime"))
            : m_runtime(home.path() + QLatin1Char('/') + runtimeBelowHome)
        {
            QDir().mkpath(runtime());
            QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QTemporaryDir home;
        QString m_runtime;
        QString data() const { return home.path() + QStringLiteral("/dederu"); }
        QString runtime() const { return m_runtime; }
        QString log() const { return data() + QStringLiteral("/Caches/Logs/dederu.log"); }
    };

    static QProcessEnvironment environment(const Folders &folders, const QString &dataFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("HOME"), folders.home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folders.home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folders.home.path() + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folders.runtime());
        environment.insert(QStringLiteral("DEDERU_HOME"), dataFolder);
        // The launcher says when it painted the launch screen: a first start does, a later one never.
        environment.insert(QStringLiteral("DEDERU_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        return environment;
    }

    // The lock and socket names as the programs of these folders compute them.
    static QString lockPath(const Folders &folders, const QString &dataFolder)
    {
        qputenv("XDG_RUNTIME_DIR", folders.runtime().toLocal8Bit());
        return DataFolderLock::lockFilePathFor(dataFolder);
    }
    static QString socketPath(const Folders &folders, const QString &dataFolder)
    {
        qputenv("XDG_RUNTIME_DIR", folders.runtime().toLocal8Bit());
        return ProgramHandOver::socketPathFor(dataFolder);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void stop(QProcess &program)
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(kWaitMs)) {
            program.kill();
            program.waitForFinished();
        }
    }

    // The first program, running until the test ends it, once it serves the hand-over and its start
    // is over, and with it the settings it holds back until the first paint: what it writes later
    // is the later start's doing.
    static bool startFirst(QProcess &program, const Folders &folders)
    {
        program.setProcessEnvironment(environment(folders, folders.data()));
        program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QStringLiteral("600000")});
        const QString socket = socketPath(folders, folders.data());
        return program.waitForStarted(kWaitMs) && QTest::qWaitFor([&] {
                   return readFile(folders.log()).contains("Start-up maintenance") && QFileInfo::exists(socket);
               }, kWaitMs);
    }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Run runSecond(const Folders &folders, const QStringList &arguments, const QString &workingDirectory = {})
    {
        QProcess program;
        program.setProcessEnvironment(environment(folders, folders.data()));
        if (!workingDirectory.isEmpty())
            program.setWorkingDirectory(workingDirectory);
        program.start(TestFolders::program(), arguments);
        Run result;
        if (!program.waitForStarted(kWaitMs) || !program.waitForFinished(kWaitMs)) {
            stop(program);
            return result;
        }
        result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        result.out = QString::fromLocal8Bit(program.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(program.readAllStandardError());
        return result;
    }

    static QStringList listsAndSettings(const QString &folder)
    {
        QStringList names;
        for (const char *below : {"Documents", "Preferences"}) {
            const QDir dir(QDir(folder).filePath(QString::fromLatin1(below)));
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
                names.append(QString::fromLatin1(below) + QLatin1Char('/') + name);
        }
        return names;
    }

    static QByteArray message(char kind, quint32 length, const QByteArray &payload)
    {
        QByteArray bytes(5, Qt::Uninitialized);
        bytes[0] = kind;
        qToBigEndian<quint32>(length, bytes.data() + 1);
        return bytes + payload;
    }

private Q_SLOTS:
    void init();
    void secondStart_data();
    void secondStart();
    void linkStatusesAgree_data();
    void linkStatusesAgree();
    void noAnswerWhileTheLockIsHeld();
    void rawMessagesOutsideTheFormAreDropped();
    void messagesOutsideTheFormAreDroppedAtOnce_data();
    void messagesOutsideTheFormAreDroppedAtOnce();
    void idleConnectionsLeaveTheHandOverWorking();
    void connectionsAndBytesAreBounded();
    void wholeHeadersThenNothingKeepNoPlace_data();
    void wholeHeadersThenNothingKeepNoPlace();
    void aLastingFloodNeverKeepsOutARealStart_data();
    void aLastingFloodNeverKeepsOutARealStart();
    void oldLockHoldsWhileItsHolderLives();
    void afterAKillTheNextStartTakesOver();
    void foldersApart();
    void deepRuntimeFolderStillServes();
    void shortFolderOnlyWhenPrivate_data();
    void shortFolderOnlyWhenPrivate();
    void xdgOpenReachesTheProgram_data();
    void xdgOpenReachesTheProgram();
};

void tst_ProgramHandOver::init()
{
    // Nearly every function starts programs; the test's parts share them.
    if (!TestShard::takesNext())
        QSKIP("another part of this test runs it");
}

void tst_ProgramHandOver::secondStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file"); // written as b.json in the second's working folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");

    const QByteArray list = R"({"webcams":[{"id":"1200000001"}]})";
    QTest::newRow("no argument") << QStringList{} << QByteArray() << 0 << "";
    QTest::newRow("a link") << QStringList{"dederu://?place=Paris"} << QByteArray() << 0 << "";
    QTest::newRow("an import link") << QStringList{"zuvarivovu://?import=%7B%22webcams%22%3A%5B%5D%7D"} << QByteArray()
                                    << 0 << "";
    QTest::newRow("a relative file path") << QStringList{"b.json"} << list << 0 << "";
    QTest::newRow("a link it does not act on") << QStringList{"dederu://?share=1"} << QByteArray() << 3
                                               << "did not act on the link";
    QTest::newRow("a file over the limit") << QStringList{"b.json"} << QByteArray(ProgramHandOver::kFileLimit + 1, ' ')
                                           << 3 << "larger than 16 MiB";
    // One argument of the command line holds 128 KiB at most; percent-encoded, these letters take more.
    QTest::newRow("a link over the limit")
        << QStringList{"dederu://?place=" + QString(ProgramHandOver::kLinkLimit / 3 + 1, QChar(0xE9))} << QByteArray()
        << 3 << "longer than";
    QTest::newRow("a missing file") << QStringList{"missing.json"} << QByteArray() << 2 << "cannot be read";
    QTest::newRow("another scheme") << QStringList{"https://example.invalid/?place=Paris"} << QByteArray() << 2
                                    << "not a dederu:// or zuvarivovu:// link";
}

void tst_ProgramHandOver::secondStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(QString, err);
    Folders folders;
    QProcess first;
    const bool started = startFirst(first, folders);
    if (!started)
        stop(first);
    QVERIFY2(started, first.readAllStandardError().constData());

    QTemporaryDir work;
    if (!file.isEmpty()) {
        QFile out(work.filePath(QStringLiteral("b.json")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
    }
    const QStringList before = listsAndSettings(folders.data());
    const Run second = runSecond(folders, arguments, work.path());
    const QStringList after = listsAndSettings(folders.data());
    const bool firstStillRuns = first.state() == QProcess::Running;
    stop(first);

    QVERIFY2(second.exitCode == status, qPrintable(second.err));
    // The first start painted its launch screen before its program loaded; the second showed nothing.
    QVERIFY(first.readAllStandardOutput().contains("First frame painted"));
    QVERIFY2(!second.out.contains(QLatin1String("First frame painted")), qPrintable(second.out));
    if (err.isEmpty())
        QVERIFY2(second.err.isEmpty(), qPrintable(second.err));
    else
        QVERIFY2(second.err.contains(err), qPrintable(second.err));
    QCOMPARE(after, before);
    QVERIFY(firstStillRuns);
}

// One table of links and files, run as first starts and as later starts handed to a running
// program: what a first start refuses (status 2) the running program does not act on (status 3).
void tst_ProgramHandOver::linkStatusesAgree_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("handed over") << true;
    QTest::newRow("first start") << false;
}

void tst_ProgramHandOver::linkStatusesAgree()
{
    QFETCH(bool, handedOver);
    struct Case {
        const char *name;
        QString argument;
        QByteArray file; // written as the argument's file when not null
        int first;
        int second;
    };
    const QByteArray list = R"({"webcams":[{"id":"1200000001"}]})";
    const QList<Case> cases{
        {"place", QStringLiteral("dederu://?place=Paris"), {}, 0, 0},
        {"place, upper case", QStringLiteral("ZUVARIVOVU://?PLACE=Paris"), {}, 0, 0},
        {"id", QStringLiteral("dederu://?id=1200000001"), {}, 0, 0},
        {"import", QStringLiteral("dederu://?import=%7B%7D"), {}, 0, 0},
        {"a file", QStringLiteral("b.json"), list, 0, 0},
        {"id not a number", QStringLiteral("dederu://?id=abc"), {}, 2, 3},
        {"empty import", QStringLiteral("dederu://?import="), {}, 2, 3},
        {"empty place", QStringLiteral("dederu://?place="), {}, 2, 3},
        {"unknown key", QStringLiteral("dederu://?share=1"), {}, 2, 3},
        {"no slashes", QStringLiteral("dederu:?import=%7B%7D"), {}, 2, 3},
        {"a host", QStringLiteral("dederu://host/?import=%7B%7D"), {}, 2, 3},
        {"an empty file", QStringLiteral("b.json"), QByteArray(""), 2, 3},
        {"a file over the limit", QStringLiteral("b.json"), QByteArray(ProgramHandOver::kFileLimit + 1, ' '), 2, 3},
        {"a missing file", QStringLiteral("missing.json"), {}, 2, 2},
        // Refused links with a login inside: the refusal shows them without it.
        {"an address with a login as id", QStringLiteral("dederu://?id=http://u:%1@h/").arg(kSecret), {}, 2, 3},
        {"an escaped login beside a host", QStringLiteral("dederu://host/?url=http%3A%2F%2Fu%3A%1%40h%2F").arg(kSecret), {}, 2, 3},
        {"a web address with a login", QStringLiteral("https://u:%1@example.invalid/?place=Paris").arg(kSecret), {}, 2, 2},
    };
    QTemporaryDir work;
    const auto writeFile = [&work](const Case &entry) {
        if (entry.file.isNull())
            return true;
        QFile out(work.filePath(entry.argument));
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(entry.file) == entry.file.size();
    };

    QStringList wrong;
    if (handedOver) {
        Folders folders;
        QProcess first;
        const bool started = startFirst(first, folders);
        if (!started)
            stop(first);
        QVERIFY(started);
        for (const Case &entry : cases) {
            if (!writeFile(entry))
                wrong.append(QStringLiteral("%1: file not written").arg(QLatin1String(entry.name)));
            const Run second = runSecond(folders, {entry.argument}, work.path());
            if (second.err.contains(kSecret) || second.out.contains(kSecret))
                wrong.append(QStringLiteral("handed over, %1: printed the password: %2").arg(QLatin1String(entry.name), second.err));
            if (second.exitCode != entry.second)
                wrong.append(QStringLiteral("handed over, %1: %2 %3").arg(QLatin1String(entry.name)).arg(second.exitCode).arg(second.err));
        }
        const bool firstStillRuns = first.state() == QProcess::Running;
        stop(first);
        QVERIFY(firstStillRuns);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        return;
    }

    for (const Case &entry : cases) {
        if (!writeFile(entry))
            wrong.append(QStringLiteral("%1: file not written").arg(QLatin1String(entry.name)));
        Folders own;
        QProcess program;
        program.setProcessEnvironment(environment(own, own.data()));
        program.setWorkingDirectory(work.path());
        program.start(TestFolders::program(), {QStringLiteral("--quit-after"), QStringLiteral("1500"), entry.argument});
        if (!program.waitForStarted(kWaitMs) || !program.waitForFinished(kWaitMs)) {
            stop(program);
            wrong.append(QStringLiteral("first start, %1: did not end").arg(QLatin1String(entry.name)));
            continue;
        }
        const int status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        if (err.contains(kSecret) || program.readAllStandardOutput().contains(kSecret.toUtf8()))
            wrong.append(QStringLiteral("first start, %1: printed the password: %2").arg(QLatin1String(entry.name), err));
        if (status != entry.first)
            wrong.append(QStringLiteral("first start, %1: %2 %3").arg(QLatin1String(entry.name)).arg(status).arg(err));
        // Refused before it starts: nothing written in its data folder.
        if (entry.first == 2 && QFileInfo::exists(own.data() + QStringLiteral("/Documents")))
            wrong.append(QStringLiteral("first start, %1: wrote its data folder").arg(QLatin1String(entry.name)));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

// The test holds the lock and serves nothing: the second start waits its time and gives up.
void tst_ProgramHandOver::noAnswerWhileTheLockIsHeld()
{
    Folders folders;
    QLockFile lock(lockPath(folders, folders.data()));
    QVERIFY(lock.tryLock(0));
    const Run second = runSecond(folders, {QStringLiteral("dederu://?place=Paris")});
    QCOMPARE(second.exitCode, 3);
    QVERIFY2(second.err.contains(QStringLiteral("did not answer within 10 s")), qPrintable(second.err));
    QVERIFY(!QFileInfo::exists(folders.data()));
}

void tst_ProgramHandOver::rawMessagesOutsideTheFormAreDropped()
{
    Folders folders;
    QProcess first;
    const bool started = startFirst(first, folders);
    if (!started)
        stop(first);
    QVERIFY(started);
    const QString path = socketPath(folders, folders.data());
    // Owner only.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());

    const QList<QByteArray> raw{
        message('L', ProgramHandOver::kLinkLimit + 1, QByteArray(64, 'x')),   // announces too much
        message('F', ProgramHandOver::kFileLimit + 1, QByteArray()),          // the same for a file
        message('X', 4, "abcd"),                                              // no such kind
        message('L', 2, "abcdef"),                                            // more than announced
        message('R', 0, QByteArray()).left(3),                                // too short, then silence
    };
    for (const QByteArray &bytes : raw) {
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(kWaitMs));
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(kWaitMs));
        // Dropped without an answer (the short one once the holder stops waiting).
        QVERIFY(socket.waitForDisconnected(kWaitMs) || socket.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(socket.readAll(), QByteArray());
    }
    // It serves on.
    const Run second = runSecond(folders, {QStringLiteral("dederu://?place=Paris")});
    const bool firstStillRuns = first.state() == QProcess::Running;
    stop(first);
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QVERIFY(firstStillRuns);
}

void tst_ProgramHandOver::messagesOutsideTheFormAreDroppedAtOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("link announced beyond its limit") << message('L', ProgramHandOver::kLinkLimit + 1, QByteArray(64, 'x'));
    QTest::newRow("file announced beyond its limit") << message('F', ProgramHandOver::kFileLimit + 1, QByteArray());
    QTest::newRow("raise with a payload") << message('R', 1, "x");
    QTest::newRow("no such kind") << message('X', 4, "abcd");
    QTest::newRow("more than announced") << message('L', 2, "abcdef");
}

// In this process, where no connection lives long enough to be dropped for its age: a message
// outside the form is dropped as soon as its header (or its surplus) shows it, unanswered, and the
// handler never sees it.
void tst_ProgramHandOver::messagesOutsideTheFormAreDroppedAtOnce()
{
    QFETCH(QByteArray, bytes);
    Folders folders;
    qputenv("XDG_RUNTIME_DIR", folders.runtime().toLocal8Bit());
    ProgramHandOver holder(folders.data());
    holder.setConnectionTimeoutMs(10 * kWaitMs);
    int handled = 0;
    QVERIFY(holder.listen([&](ProgramHandOver::Kind, const QByteArray &) {
        ++handled;
        return true;
    }));
    QLocalSocket socket;
    socket.connectToServer(ProgramHandOver::socketPathFor(folders.data()));
    QVERIFY(socket.waitForConnected(kWaitMs));
    socket.write(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QLocalSocket::UnconnectedState, kWaitMs);
    QCOMPARE(socket.readAll(), QByteArray());
    QCOMPARE(handled, 0);
    QTRY_COMPARE_WITH_TIMEOUT(holder.connectionCount(), 0, kWaitMs);
    QCOMPARE(holder.heldBytes(), 0);
}

// More idle connections than the holder may open files: it serves a few at a time, lets a silent
// one make room for a newer one, and keeps its socket, so a later start is still served.
void tst_ProgramHandOver::idleConnectionsLeaveTheHandOverWorking()
{
    constexpr int kIdle = 1100;
    static constexpr rlim_t kHolderFiles = 1024;
    rlimit own{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &own) == 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < rlim_t(kIdle + 200))
        QSKIP("This test may not open enough files");
    const rlimit before = own;
    own.rlim_cur = own.rlim_max == RLIM_INFINITY ? rlim_t(kIdle + 1024) : std::min<rlim_t>(own.rlim_max, kIdle + 1024);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &own) == 0);
    const auto restoreLimit = qScopeGuard([before] { ::setrlimit(RLIMIT_NOFILE, &before); });

    Folders folders;
    QProcess first;
    first.setChildProcessModifier([] {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::min(files.rlim_max, kHolderFiles);
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    const bool started = startFirst(first, folders);
    if (!started)
        stop(first);
    QVERIFY(started);

    const QByteArray path = QFile::encodeName(socketPath(folders, folders.data()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QList<int> idle;
    const auto closeIdle = qScopeGuard([&idle] {
        for (const int descriptor : std::as_const(idle))
            ::close(descriptor);
    });
    QDeadlineTimer deadline(kWaitMs);
    bool socketGone = false;
    while (idle.size() < kIdle && !deadline.hasExpired() && !socketGone) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        QVERIFY(descriptor >= 0);
        if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
            idle.append(descriptor);
            continue;
        }
        const int error = errno;
        ::close(descriptor);
        // A full queue is waited for; a socket that is no longer there ends the flood.
        if (error == EAGAIN)
            QThread::usleep(500);
        else
            socketGone = true;
    }
    const Run second = runSecond(folders, {QStringLiteral("dederu://?place=Paris")});
    const bool firstStillRuns = first.state() == QProcess::Running;
    stop(first);
    QVERIFY2(!socketGone, "the hand-over's socket went away");
    QCOMPARE(idle.size(), kIdle);
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QVERIFY(firstStillRuns);
}

// In this process: silent connections beyond the bound make room for newer ones, and the bytes of
// messages held at once stay within their bound, a later message read once an earlier one is done.
void tst_ProgramHandOver::connectionsAndBytesAreBounded()
{
    Folders folders;
    qputenv("XDG_RUNTIME_DIR", folders.runtime().toLocal8Bit());
    ProgramHandOver holder(folders.data());
    // Three files of 16 MiB pass through this one thread: under the sanitizers on a loaded machine
    // that took minutes, longer than any time a connection is served, which is not what is measured
    // here (a day is).
    constexpr int kADayMs = 24 * 3600 * 1000;
    holder.setConnectionTimeoutMs(kADayMs);
    holder.setMessageTimeMs(kADayMs);
    QList<qint64> handled;
    qint64 mostHeld = 0;
    int mostConnections = 0;
    QVERIFY(holder.listen([&](ProgramHandOver::Kind, const QByteArray &payload) {
        handled.append(payload.size());
        return true;
    }));
    const QString path = ProgramHandOver::socketPathFor(folders.data());
    const auto note = [&] {
        mostHeld = std::max(mostHeld, holder.heldBytes());
        mostConnections = std::max(mostConnections, holder.connectionCount());
    };
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 3 * ProgramHandOver::kMaxConnections; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(path);
        QVERIFY(silent.back()->waitForConnected(kWaitMs));
        QCoreApplication::processEvents();
        note();
    }
    QTRY_VERIFY_WITH_TIMEOUT((note(), holder.connectionCount() == ProgramHandOver::kMaxConnections), kWaitMs);
    QCOMPARE(mostConnections, ProgramHandOver::kMaxConnections);

    // Three files of the largest size at once: two are held, the third waits for room.
    constexpr qint64 kFile = ProgramHandOver::kFileLimit;
    std::vector<std::unique_ptr<QLocalSocket>> senders;
    for (int i = 0; i < 3; ++i) {
        senders.push_back(std::make_unique<QLocalSocket>());
        senders.back()->connectToServer(path);
        QVERIFY(senders.back()->waitForConnected(kWaitMs));
        senders.back()->write(message('F', quint32(kFile), QByteArray(1024 * 1024, '{')));
    }
    QTRY_VERIFY_WITH_TIMEOUT((note(), holder.heldBytes() == ProgramHandOver::kHeldBytesLimit), kWaitMs);
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        note();
    }
    QVERIFY(handled.isEmpty());
    for (auto &sender : senders)
        sender->write(QByteArray(kFile - 1024 * 1024, '{'));
    QTRY_VERIFY_WITH_TIMEOUT((note(), handled.size() == 3), kWaitMs);
    QCOMPARE(handled, (QList<qint64>{kFile, kFile, kFile}));
    QCOMPARE(mostHeld, ProgramHandOver::kHeldBytesLimit);
    for (auto &sender : senders)
        QTRY_VERIFY_WITH_TIMEOUT(sender->bytesAvailable() > 0 || sender->waitForReadyRead(100), kWaitMs);
    for (auto &sender : senders)
        QCOMPARE(sender->readAll(), QByteArray("Y"));
    QTRY_COMPARE_WITH_TIMEOUT(holder.heldBytes(), 0, kWaitMs);
}

// Connections that send a whole header and then nothing keep their places only a moment and hold
// no room for their bytes: a real second start is served at once while they fill every place.
void tst_ProgramHandOver::wholeHeadersThenNothingKeepNoPlace_data()
{
    QTest::addColumn<QByteArray>("kinds"); // of the flood's headers, in turn
    // Links of a hundred bytes, and files of the largest size, which would leave no room for a
    // link if a header alone took room for its bytes.
    QTest::newRow("links") << QByteArray("L");
    QTest::newRow("files") << QByteArray("F");
    QTest::newRow("links and files") << QByteArray("LF");
}

void tst_ProgramHandOver::wholeHeadersThenNothingKeepNoPlace()
{
    QFETCH(QByteArray, kinds);
    Folders folders;
    qputenv("XDG_RUNTIME_DIR", folders.runtime().toLocal8Bit());
    ProgramHandOver holder(folders.data());
    int raised = 0;
    QVERIFY(holder.listen([&raised](ProgramHandOver::Kind kind, const QByteArray &) {
        raised += kind == ProgramHandOver::Kind::Raise;
        return true;
    }));
    const QString path = ProgramHandOver::socketPathFor(folders.data());
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < ProgramHandOver::kMaxConnections; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(path);
        QVERIFY(flood.back()->waitForConnected(kWaitMs));
        const char kind = kinds.at(i % kinds.size());
        flood.back()->write(message(kind, kind == 'L' ? 100 : quint32(ProgramHandOver::kFileLimit), {}));
        QVERIFY(flood.back()->waitForBytesWritten(kWaitMs));
    }
    // Every place is taken, each by a header read as it was accepted; none holds room for bytes
    // that have not come.
    QTRY_COMPARE_WITH_TIMEOUT(holder.connectionCount(), ProgramHandOver::kMaxConnections, kWaitMs);
    QCOMPARE(holder.heldBytes(), 0);

    // Well within the time the holder would give a connection in all.
    std::optional<bool> answer;
    QThread *second = QThread::create([&answer, &folders] {
        answer = ProgramHandOver::send(folders.data(), ProgramHandOver::Kind::Raise, {}, ProgramHandOver::kTimeoutMs * 3 / 4);
    });
    second->start();
    QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), kWaitMs);
    QVERIFY(second->wait(kWaitMs));
    delete second;
    QCOMPARE(answer, std::optional<bool>(true));
    QCOMPARE(raised, 1);
}

void tst_ProgramHandOver::aLastingFloodNeverKeepsOutARealStart_data()
{
    QTest::addColumn<QByteArray>("header"); // what each of the flood's connections sends
    QTest::newRow("idle connections") << QByteArray();
    QTest::newRow("link headers") << message('L', 100, {});
    QTest::newRow("file headers") << message('F', quint32(ProgramHandOver::kFileLimit), {});
}

// Someone of the same user keeps two hundred connections open that send nothing or only a header,
// and opens new ones as the holder drops them. Every real second start still gets through, each
// within its own time.
void tst_ProgramHandOver::aLastingFloodNeverKeepsOutARealStart()
{
    QFETCH(QByteArray, header);
    constexpr int kFlood = 200;
    constexpr int kStarts = 7;
    Folders folders;
    qputenv("XDG_RUNTIME_DIR", folders.runtime().toLocal8Bit());
    ProgramHandOver holder(folders.data());
    int links = 0;
    QVERIFY(holder.listen([&links](ProgramHandOver::Kind kind, const QByteArray &payload) {
        links += kind == ProgramHandOver::Kind::Link && payload == "dederu://?place=Paris";
        return true;
    }));
    const QByteArray path = QFile::encodeName(ProgramHandOver::socketPathFor(folders.data()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    std::atomic<bool> stopFlood = false;
    std::atomic<int> flooding = 0;
    std::unique_ptr<QThread> flood(QThread::create([&] {
        std::vector<int> open;
        while (!stopFlood) {
            // Those the holder dropped are replaced.
            for (auto it = open.begin(); it != open.end();) {
                pollfd entry{*it, POLLIN, 0};
                if (::poll(&entry, 1, 0) > 0) {
                    ::close(*it);
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
            while (open.size() < size_t(kFlood) && !stopFlood) {
                const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (descriptor < 0)
                    break;
                if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
                    ::close(descriptor);
                    break;
                }
                if (!header.isEmpty() && ::write(descriptor, header.constData(), size_t(header.size())) != header.size()) {
                    ::close(descriptor);
                    break;
                }
                open.push_back(descriptor);
            }
            flooding = int(open.size());
            QThread::usleep(500);
        }
        for (const int descriptor : open)
            ::close(descriptor);
    }));
    flood->start();
    const auto endFlood = qScopeGuard([&] {
        stopFlood = true;
        while (!flood->wait(10))
            QCoreApplication::processEvents();
    });
    QTRY_VERIFY_WITH_TIMEOUT(flooding >= ProgramHandOver::kMaxConnections, kWaitMs);

    std::atomic<int> answered = 0;
    std::unique_ptr<QThread> starts(QThread::create([&answered, &folders] {
        for (int i = 0; i < kStarts; ++i) {
            if (ProgramHandOver::send(folders.data(), ProgramHandOver::Kind::Link, "dederu://?place=Paris")
                == std::optional<bool>(true))
                ++answered;
        }
    }));
    starts->start();
    QTRY_VERIFY_WITH_TIMEOUT(starts->isFinished(), kStarts * ProgramHandOver::kTimeoutMs + kWaitMs);
    QVERIFY(starts->wait(kWaitMs));
    QCOMPARE(answered.load(), kStarts);
    QCOMPARE(links, kStarts);
    QVERIFY(holder.connectionCount() <= ProgramHandOver::kMaxConnections);
}

void tst_ProgramHandOver::oldLockHoldsWhileItsHolderLives()
{
    Folders folders;
    QProcess first;
    const bool started = startFirst(first, folders);
    if (!started)
        stop(first);
    QVERIFY(started);
    QFile lock(lockPath(folders, folders.data()));
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    lock.close();
    const Run second = runSecond(folders, {QStringLiteral("dederu://?place=Paris")});
    const bool firstStillRuns = first.state() == QProcess::Running;
    stop(first);
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QVERIFY(firstStillRuns);
}

// A program killed leaves its lock and socket behind; the next start takes both over and serves.
void tst_ProgramHandOver::afterAKillTheNextStartTakesOver()
{
    Folders folders;
    QProcess first;
    bool started = startFirst(first, folders);
    if (!started)
        stop(first);
    QVERIFY(started);
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(kWaitMs));
    QVERIFY(QFileInfo::exists(socketPath(folders, folders.data())));

    QFile::remove(folders.log());
    QProcess next;
    started = startFirst(next, folders);
    if (!started)
        stop(next);
    QVERIFY(started);
    const Run second = runSecond(folders, {QStringLiteral("dederu://?place=Paris")});
    stop(next);
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
}

void tst_ProgramHandOver::foldersApart()
{
    Folders folders;
    const QString other = folders.home.path() + QStringLiteral("/other");
    QVERIFY(socketPath(folders, folders.data()) != socketPath(folders, other));
    const QString socket = socketPath(folders, folders.data());
    QVERIFY(QFile::encodeName(socket).size() <= kMaxSocketPath);
    if (QFile::encodeName(lockPath(folders, folders.data())).size() <= kMaxSocketPath)
        QVERIFY(socket.startsWith(folders.runtime() + QLatin1Char('/')));
    QProcess first;
    const bool started = startFirst(first, folders);
    if (!started)
        stop(first);
    QVERIFY(started);
    // A start on another folder runs on its own until it quits.
    QProcess elsewhere;
    elsewhere.setProcessEnvironment(environment(folders, other));
    elsewhere.start(TestFolders::program(), {QStringLiteral("--quit-after"), QStringLiteral("1500")});
    const bool ended = elsewhere.waitForFinished(kWaitMs);
    stop(first);
    QVERIFY(ended);
    QCOMPARE(elsewhere.exitCode(), 0);
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/Preferences")) || QFileInfo::exists(other));
}

// A runtime folder deeper than a socket's address holds: the hand-over still serves, through the
// user's own folder under /tmp, which nobody else may enter.
void tst_ProgramHandOver::deepRuntimeFolderStillServes()
{
    Folders folders(QString(60, QLatin1Char('r')) + QLatin1Char('/') + QString(60, QLatin1Char('u')));
    const QString socket = socketPath(folders, folders.data());
    QVERIFY(QFile::encodeName(folders.runtime()).size() > kMaxSocketPath);
    QVERIFY2(QFile::encodeName(socket).size() <= kMaxSocketPath, qPrintable(socket));
    const QFileInfo folder(QFileInfo(socket).path());
    QCOMPARE(folder.ownerId(), uint(::geteuid()));
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                     | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    QProcess first;
    const bool started = startFirst(first, folders);
    if (!started)
        stop(first);
    QVERIFY(started);
    const Run second = runSecond(folders, {QStringLiteral("dederu://?place=Paris")});
    const bool firstStillRuns = first.state() == QProcess::Running;
    stop(first);
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QVERIFY(firstStillRuns);
}

void tst_ProgramHandOver::shortFolderOnlyWhenPrivate_data()
{
    QTest::addColumn<QString>("found"); // what lies at the folder's path beforehand
    QTest::addColumn<bool>("taken");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("the owner's alone") << "700" << true;
    QTest::newRow("open to the group") << "750" << false;
    QTest::newRow("open to others") << "705" << false;
    QTest::newRow("writable by all, sticky") << "1777" << false;
    QTest::newRow("a link to a private folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
}

// The short folder a socket goes to when the runtime folder is too deep: another user could enter
// it, or swap its socket, when it is open to others or is a link.
void tst_ProgramHandOver::shortFolderOnlyWhenPrivate()
{
    QFETCH(QString, found);
    QFETCH(bool, taken);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString path = parent.path() + QStringLiteral("/dederu-short");
    const QByteArray name = QFile::encodeName(path);
    if (found == QLatin1String("link")) {
        const QString real = parent.path() + QStringLiteral("/real");
        QVERIFY(QDir().mkdir(real));
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0700), 0);
        QVERIFY(QFile::link(real, path));
    } else if (found == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (found != QLatin1String("nothing")) {
        QVERIFY(QDir().mkdir(path));
        QCOMPARE(::chmod(name.constData(), mode_t(found.toUInt(nullptr, 8))), 0);
    }
    QCOMPARE(ProgramHandOver::privateFolder(name), taken ? path : QString());
    struct stat status {};
    QCOMPARE(::lstat(name.constData(), &status), 0);
    if (found == QLatin1String("nothing"))
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
    else if (found != QLatin1String("link") && found != QLatin1String("file"))
        QCOMPARE(status.st_mode & 07777, mode_t(found.toUInt(nullptr, 8)));
}

void tst_ProgramHandOver::xdgOpenReachesTheProgram_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("program running") << true;
    QTest::newRow("program not running") << false;
}

// The desktop hands a link to the program through its entry, as it does once a person made the
// program the handler of its schemes.
void tst_ProgramHandOver::xdgOpenReachesTheProgram()
{
    QFETCH(bool, running);
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty())
        QSKIP("xdg-open is not installed");
    Folders folders;
    const QString share = folders.home.path() + QStringLiteral("/share");
    const QString config = folders.home.path() + QStringLiteral("/config");
    QVERIFY(QDir().mkpath(share + QStringLiteral("/applications")) && QDir().mkpath(config));
    QByteArray entry = readFile(TestFolders::sourceTree() + QStringLiteral("/resources/desktop/net.dederu.Dederu.desktop"));
    QVERIFY(entry.contains("Exec=dederu %u"));
    entry.replace("Exec=dederu %u", "Exec=" + QFile::encodeName(TestFolders::program()) + " --quit-after 4000 %u");
    QFile desktop(share + QStringLiteral("/applications/net.dederu.Dederu.desktop"));
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    desktop.write(entry);
    desktop.close();
    QFile mimeapps(config + QStringLiteral("/mimeapps.list"));
    QVERIFY(mimeapps.open(QIODevice::WriteOnly));
    mimeapps.write("[Default Applications]\nx-scheme-handler/dederu=net.dederu.Dederu.desktop\n"
                   "x-scheme-handler/zuvarivovu=net.dederu.Dederu.desktop\n");
    mimeapps.close();

    QProcess first;
    if (running) {
        const bool started = startFirst(first, folders);
        if (!started)
            stop(first);
        QVERIFY(started);
    }
    QProcessEnvironment environment = this->environment(folders, folders.data());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), share);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), folders.home.path() + QStringLiteral("/none"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), folders.home.path() + QStringLiteral("/none"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    QProcess open;
    open.setProcessEnvironment(environment);
    open.start(xdgOpen, {QStringLiteral("dederu://?url=") + QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:1/x.jpg"))});
    const bool opened = open.waitForFinished(kWaitMs);
    const QByteArray log = readFile(folders.log());
    stop(first);
    if (!opened)
        stop(open);
    QVERIFY(opened);
    QVERIFY2(open.exitCode() == 0, open.readAllStandardError().constData());
    QVERIFY2(QTest::qWaitFor([&] { return readFile(folders.log()).contains("Link: url"); }, kWaitMs), log.constData());
}

QTEST_GUILESS_MAIN(tst_ProgramHandOver)
#include "tst_ProgramHandOver.moc"
