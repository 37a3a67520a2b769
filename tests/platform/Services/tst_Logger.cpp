#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "Services/ConsoleLogSink.h"
#include "Services/FileLogSink.h"
#include "Services/Logger.h"
#include "Services/RemoteLogViewerSink.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

class RecordingSink final : public LogSink {
public:
    void write(const LogMessage &message) override {
        std::lock_guard lock(m_mutex);
        m_messages.append(message);
    }

    QList<LogMessage> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

    QStringList texts() const {
        QStringList texts;
        for (const LogMessage &message : messages())
            texts.append(message.message);
        return texts;
    }

private:
    mutable std::mutex m_mutex;
    QList<LogMessage> m_messages;
};

// A sink that logs itself: must neither deadlock nor recurse.
class LoggingSink final : public LogSink {
public:
    void write(const LogMessage &) override {
        Logger::shared().log(LogFlag::Error, QStringLiteral("from a sink"), __FILE__, __LINE__, __func__);
        ++m_writes;
    }
    std::atomic<int> m_writes = 0;
};

// Collects what the remote viewer client sends.
class LineServer final {
public:
    LineServer() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::readyRead,
                                 [this, socket] { m_received += socket->readAll(); });
            }
        });
    }

    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    int m_connections = 0;
    QByteArray m_received;
};

void logInfo(const QString &text) {
    Logger::shared().log(LogFlag::Info, text, __FILE__, __LINE__, __func__);
}

LogMessage message(const QString &text, int flag = LogFlag::Info) {
    LogMessage entry;
    entry.flag = flag;
    entry.message = text;
    entry.timestampMs = QDateTime::currentMSecsSinceEpoch();
    return entry;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString plainText(const QString &prefix, int length) {
    QString text = prefix;
    while (text.size() < length)
        text += QLatin1Char('x');
    return text;
}

} // namespace

class tst_Logger : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Logger::shared().removeAllSinks(); }

    void redact_data();
    void redact();
    void registeredSecretsAreBlanked_data();
    void registeredSecretsAreBlanked();
    void messagesAreRedactedBeforeSinksSeeThem();
    void errorIsWrittenBeforeLogReturnsAfterQueuedMessages();
    void messagesKeepTheirOrderPerThread();
    void sinkThatLogsDoesNotDeadlock();

    void namedLevelIsSharedWithClassLevel();

    void fileNeverExceedsLimit();
    void overlongLineIsCutToTheLimit();
    void eachLaunchKeepsOnlyThePreviousRunsFile();
    void fileLineFormat();

    void queuedLinesReachTheFileWithinASecond();
    void consoleWritesFormattedLines();

    void remoteSendsNothingWhileOffOrUnconfigured();
    void remoteBuffersBoundedLinesUntilConfigured();
    void remoteBuffersUntilViewerListens();
};

void tst_Logger::redact_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("password in user info") << "http://admin:s3cret@cam.example.com/snap.jpg"
                                           << "http://***@cam.example.com/snap.jpg";
    QTest::newRow("user without password") << "ftp://viewer@cam.example.com:2121/"
                                           << "ftp://***@cam.example.com:2121/";
    QTest::newRow("password containing @") << "https://joe:p@ss@host.example/x"
                                           << "https://***@host.example/x";
    QTest::newRow("devid, token and username query values")
        << "https://api.example.com/list?devid=abc123&token=T0K&username=joe"
        << "https://api.example.com/list?devid=***&token=***&username=***";
    QTest::newRow("query without address") << "?a=1&devid=abc"
                                           << "?a=***&devid=***";
    QTest::newRow("address inside a longer message")
        << "Loading rtsp://u:pw@10.0.0.9:554/live?channel=1&key=K failed (404)"
        << "Loading rtsp://***@10.0.0.9:554/live?channel=***&key=*** failed (404)";
    QTest::newRow("two addresses in one line")
        << "from http://a:b@x.example/?k=v to https://c:d@y.example/p"
        << "from http://***@x.example/?k=*** to https://***@y.example/p";
    QTest::newRow("quoted address") << "url \"http://u:p@h/?q=secret\" done"
                                    << "url \"http://***@h/?q=***\" done";
    QTest::newRow("fragment parameters") << "https://h/cb#access_token=abc&x=1"
                                         << "https://h/cb#access_token=***&x=***";
    QTest::newRow("empty value and bare key kept") << "http://h/?a=&flag&b=2"
                                                   << "http://h/?a=&flag&b=***";
    QTest::newRow("address without secrets") << "GET http://cam.example.com/a/b.jpg 200"
                                             << "GET http://cam.example.com/a/b.jpg 200";
    QTest::newRow("text without addresses") << "Loaded 12 webcams in 0.4 s; ratio x=1.5, done?"
                                            << "Loaded 12 webcams in 0.4 s; ratio x=1.5, done?";
    QTest::newRow("mail address is not user info") << "Mail to joe@example.com"
                                                   << "Mail to joe@example.com";
    QTest::newRow("empty") << ""
                           << "";
    // Typed passwords hold what ends an authority or an address elsewhere.
    for (const char *password : {"pa#ss", "pa/ss", "pa?ss=1", "pa ss", "pa\"ss", "pa<ss>", "pa'ss", "p@ss", "pa\\ss"}) {
        QTest::addRow("password %s", password)
            << QStringLiteral("Refused http://user:%1@cam.example:8080/x.jpg now").arg(QLatin1String(password))
            << "Refused http://***@cam.example:8080/x.jpg now";
    }
    // Passwords that begin with what ends an authority, or digits and then such a character.
    for (const char *password : {"/secret", "?secret", "#secret", "1234/abcd", "99#x", "99?x"}) {
        QTest::addRow("password %s", password)
            << QStringLiteral("Image http://admin:%1@cam.example/img.jpg failed").arg(QLatin1String(password))
            << "Image http://***@cam.example/img.jpg failed";
    }
    QTest::newRow("domain user, slash in the password") << "Image http://CORP\\viewer:pa/ss@cam.example/img.jpg failed"
                                                        << "Image http://***@cam.example/img.jpg failed";
    QTest::newRow("host, then a mail address") << "http://cam.example/x.jpg failed, ask joe@example.com"
                                               << "http://cam.example/x.jpg failed, ask joe@example.com";
    QTest::newRow("at sign in the path") << "http://cam.example:81/a@b.jpg"
                                         << "http://cam.example:81/a@b.jpg";
}

void tst_Logger::registeredSecretsAreBlanked_data() {
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("blanked");
    QTest::newRow("three characters are too common") << "k3y" << false;
    QTest::newRow("four characters") << "k3yZ" << true;
    QTest::newRow("long") << "00112233445566778899aabbccddeeff" << true;
}

void tst_Logger::registeredSecretsAreBlanked() {
    QFETCH(QString, secret);
    QFETCH(bool, blanked);
    Logger::registerSecret(secret);
    const QString line = Logger::redact(QStringLiteral("/thumbnail/%1/1.jpg and %1").arg(secret));
    Logger::clearRegisteredSecrets();
    QCOMPARE(line, blanked ? QStringLiteral("/thumbnail/***/1.jpg and ***")
                           : QStringLiteral("/thumbnail/%1/1.jpg and %1").arg(secret));
}

void tst_Logger::redact() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(Logger::redact(line), expected);
}

void tst_Logger::messagesAreRedactedBeforeSinksSeeThem() {
    auto sink = std::make_shared<RecordingSink>();
    Logger::shared().addSink(sink);
    logInfo(QStringLiteral("GET http://bob:hunter2@cam.example/img?devid=D1"));
    Logger::shared().log(LogFlag::Error, QStringLiteral("failed http://bob:hunter2@cam.example/"), __FILE__,
                         __LINE__, __func__);
    Logger::shared().flush();
    const QStringList texts = sink->texts();
    QCOMPARE(texts, QStringList({QStringLiteral("GET http://***@cam.example/img?devid=***"),
                                 QStringLiteral("failed http://***@cam.example/")}));
}

void tst_Logger::errorIsWrittenBeforeLogReturnsAfterQueuedMessages() {
    auto sink = std::make_shared<RecordingSink>();
    Logger::shared().addSink(sink);
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        expected.append(QStringLiteral("info %1").arg(i));
        logInfo(expected.last());
    }
    expected.append(QStringLiteral("the error"));
    Logger::shared().log(LogFlag::Error, expected.last(), "dir/Some.cpp", 42, "someFunction");

    // No flush: the error and everything queued before it are already written.
    const QList<LogMessage> messages = sink->messages();
    QStringList texts;
    for (const LogMessage &entry : messages)
        texts.append(entry.message);
    QCOMPARE(texts, expected);
    const LogMessage &error = messages.last();
    QCOMPARE(error.flag, LogFlag::Error);
    QCOMPARE(error.file, QStringLiteral("Some.cpp"));
    QCOMPARE(error.line, 42);
    QCOMPARE(error.function, QStringLiteral("someFunction"));
    QVERIFY(error.threadId > 0);
    QVERIFY(qAbs(error.timestampMs - QDateTime::currentMSecsSinceEpoch()) < 60'000);
}

void tst_Logger::messagesKeepTheirOrderPerThread() {
    auto sink = std::make_shared<RecordingSink>();
    Logger::shared().addSink(sink);
    constexpr int kThreads = 4;
    constexpr int kMessages = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i) {
                const int flag = i % 50 == 0 ? LogFlag::Error : LogFlag::Verbose;
                Logger::shared().log(flag, QStringLiteral("%1:%2").arg(t).arg(i), __FILE__, __LINE__,
                                     __func__);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    Logger::shared().flush();

    QList<int> next(kThreads, 0);
    const QStringList texts = sink->texts();
    QCOMPARE(texts.size(), kThreads * kMessages);
    for (const QString &text : texts) {
        const QStringList parts = text.split(QLatin1Char(':'));
        const int thread = parts.at(0).toInt();
        QCOMPARE(parts.at(1).toInt(), next[thread]);
        ++next[thread];
    }
}

void tst_Logger::sinkThatLogsDoesNotDeadlock() {
    auto looping = std::make_shared<LoggingSink>();
    auto recording = std::make_shared<RecordingSink>();
    Logger::shared().addSink(looping);
    Logger::shared().addSink(recording);
    logInfo(QStringLiteral("one"));
    Logger::shared().log(LogFlag::Error, QStringLiteral("two"), __FILE__, __LINE__, __func__);
    Logger::shared().flush();
    QCOMPARE(looping->m_writes.load(), 2);
    QCOMPARE(recording->texts(), QStringList({QStringLiteral("one"), QStringLiteral("two")}));
}

void tst_Logger::namedLevelIsSharedWithClassLevel() {
    // Registered first by name (as the set-up does), then defined by the class itself, or the other
    // way round: one value either way.
    LogLevel &registered = LogLevel::named(QStringLiteral("TestRegisteredFirst"));
    QCOMPARE(registered.value(), LogFlag::Event);
    LogLevel classLevel("TestRegisteredFirst", LogFlag::Error);
    QCOMPARE(classLevel.value(), LogFlag::Event);
    registered.set(LogFlag::Event | LogFlag::Info);
    QVERIFY(classLevel.passes(LogFlag::Info));
    QVERIFY(!classLevel.passes(LogFlag::Verbose));

    LogLevel ownLevel("TestDefinedFirst", LogFlag::Event | LogFlag::Error);
    QCOMPARE(&LogLevel::named(QStringLiteral("TestDefinedFirst")),
             LogLevel::find(QStringLiteral("TestDefinedFirst")));
    LogLevel::find(QStringLiteral("TestDefinedFirst"))->set(31);
    QCOMPARE(ownLevel.value(), 31);
    ownLevel.set(17);
    QCOMPARE(LogLevel::named(QStringLiteral("TestDefinedFirst")).value(), 17);

    int entries = 0;
    for (const LogLevel *level : LogLevel::all())
        entries += level->className() == QLatin1String("TestDefinedFirst") ? 1 : 0;
    QCOMPARE(entries, 1);
    QCOMPARE(LogLevel::find(QStringLiteral("NoSuchClass")), nullptr);
}

void tst_Logger::fileNeverExceedsLimit() {
    QTemporaryDir dir;
    auto sink = std::make_shared<FileLogSink>(dir.path(), QStringLiteral("dederu"));
    sink->rollLogFile();
    Logger::shared().addSink(sink);
    qint64 written = 0;
    for (int i = 0; written < 5 * 65536; ++i) {
        const QString text = plainText(QStringLiteral("line %1 ").arg(i), 97 + i % 300);
        written += text.size();
        logInfo(text);
    }
    Logger::shared().flush();

    const QStringList files = sink->sortedLogFilePaths();
    QCOMPARE(files.size(), 2);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    for (const QString &path : files) {
        const qint64 size = QFileInfo(path).size();
        QVERIFY2(size <= 65536, qPrintable(QStringLiteral("%1 has %2 bytes").arg(path).arg(size)));
    }
    QVERIFY(QFileInfo(files.last()).size() > 60000); // rolled only when full
    // Rolled as it filled: the current file ends with the last line, whole.
    QVERIFY(readFile(files.first()).endsWith("x\n"));
}

void tst_Logger::overlongLineIsCutToTheLimit() {
    QTemporaryDir dir;
    FileLogSink sink(dir.path(), QStringLiteral("dederu"));
    sink.rollLogFile();
    sink.write(message(QStringLiteral("short")));
    QString huge = plainText(QStringLiteral("huge "), 70000);
    huge += QStringLiteral("\u00e9\u00e9\u00e9"); // two-byte characters at the cut
    sink.write(message(huge));
    sink.flush();

    const QByteArray current = readFile(sink.currentLogFilePath());
    QVERIFY(current.size() <= 65536);
    QVERIFY(current.size() > 65000);
    QVERIFY(current.contains("huge "));
    QVERIFY(current.endsWith('\n'));
    QCOMPARE(QString::fromUtf8(current).toUtf8(), current); // still valid UTF-8
    QVERIFY(readFile(sink.sortedLogFilePaths().last()).contains("short"));
}

void tst_Logger::eachLaunchKeepsOnlyThePreviousRunsFile() {
    QTemporaryDir dir;
    const auto launch = [&dir](const QString &text) {
        FileLogSink sink(dir.path(), QStringLiteral("dederu"));
        sink.rollLogFile();
        sink.write(message(text));
        sink.flush();
        return sink.sortedLogFilePaths();
    };

    QStringList files = launch(QStringLiteral("first run"));
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(files.first()).fileName(), QStringLiteral("dederu.log"));

    launch(QStringLiteral("second run"));
    files = launch(QStringLiteral("third run"));
    QCOMPARE(files.size(), 2);
    QCOMPARE(QFileInfo(files.at(0)).fileName(), QStringLiteral("dederu.log"));
    QCOMPARE(QFileInfo(files.at(1)).fileName(), QStringLiteral("dederu.1.log"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    const QByteArray current = readFile(files.at(0));
    const QByteArray previous = readFile(files.at(1));
    QVERIFY(current.contains("third run"));
    QVERIFY(!current.contains("second run"));
    QVERIFY(previous.contains("second run"));
    QVERIFY(!previous.contains("first run"));
}

void tst_Logger::fileLineFormat() {
    QTemporaryDir dir;
    FileLogSink sink(QDir(dir.path()).filePath(QStringLiteral("Logs/deeper")), QStringLiteral("dederu"));
    sink.rollLogFile();
    LogMessage entry = message(QStringLiteral("Startup"), LogFlag::Event);
    const QDateTime time(QDate(2024, 3, 5), QTime(7, 8, 9, 12)); // local time
    entry.timestampMs = time.toMSecsSinceEpoch();
    sink.write(entry);
    sink.write(message(QStringLiteral("second"), LogFlag::Error));
    sink.flush();

    const QList<QByteArray> lines = readFile(sink.currentLogFilePath()).split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QByteArray("2024/03/05 07:08:09:012  Startup"));
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3}  second$)"));
    QVERIFY(pattern.match(QString::fromUtf8(lines.at(1))).hasMatch());
    QVERIFY(lines.at(2).isEmpty());
}

// Nobody calls flush: a program that is killed still leaves its lines in the file.
void tst_Logger::queuedLinesReachTheFileWithinASecond() {
    QTemporaryDir dir;
    auto sink = std::make_shared<FileLogSink>(dir.path(), QStringLiteral("dederu"));
    sink->rollLogFile();
    Logger::shared().addSink(sink);
    logInfo(QStringLiteral("first line"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(sink->currentLogFilePath()).contains("first line"), kTimeout);
    // Also while lines keep coming faster than the interval: the first of them reaches the file before
    // they stop. The pause paces the lines; nothing waits on it.
    int written = 0;
    QElapsedTimer waited;
    waited.start();
    while (!readFile(sink->currentLogFilePath()).contains("busy 0") && waited.elapsed() < kTimeout) {
        logInfo(QStringLiteral("busy %1").arg(written++));
        QTest::qWait(100);
    }
    QVERIFY(readFile(sink->currentLogFilePath()).contains("busy 0"));
    const QString last = QStringLiteral("busy %1").arg(written - 1);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(sink->currentLogFilePath()).contains(last.toUtf8()), kTimeout);
}

void tst_Logger::consoleWritesFormattedLines() {
    std::FILE *stream = std::tmpfile();
    QVERIFY(stream);
    {
        ConsoleLogSink sink(
            [](const LogMessage &m) { return QStringLiteral("[%1] %2").arg(m.flag).arg(m.message); }, stream);
        sink.write(message(QStringLiteral("one"), LogFlag::Warning));
        sink.write(message(QStringLiteral("two \u00fc"), LogFlag::Event));
        // The console shows what its level asks for.
        sink.setShownFlags(LogFlag::Error | LogFlag::Warning);
        sink.write(message(QStringLiteral("hidden event"), LogFlag::Event));
        sink.write(message(QStringLiteral("hidden info"), LogFlag::Info));
        sink.write(message(QStringLiteral("three"), LogFlag::Error));
        sink.setShownFlags(0);
        sink.write(message(QStringLiteral("hidden error"), LogFlag::Error));
        sink.flush();
    }
    std::rewind(stream);
    char buffer[256] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, stream);
    std::fclose(stream);
    QCOMPARE(QByteArray(buffer, static_cast<qsizetype>(read)),
             QStringLiteral("[2] one\n[16] two \u00fc\n[1] three\n").toUtf8());
}

void tst_Logger::remoteSendsNothingWhileOffOrUnconfigured() {
    LineServer server;
    QVERIFY(server.listen());
    auto sink = std::make_shared<RemoteLogViewerSink>(nullptr);
    Logger::shared().addSink(sink);

    // Off (as created), though a viewer is configured: no connection runs at all, so nothing can go out.
    sink->setViewer(QStringLiteral("127.0.0.1"), server.port());
    logInfo(QStringLiteral("while off"));
    Logger::shared().flush();
    QCOMPARE(sink->bufferedLineCount(), 0);
    QVERIFY(!sink->isConnectionStarted());

    // On, but no viewer configured: the line waits.
    sink->setViewer({}, 0);
    sink->setEnabled(true);
    logInfo(QStringLiteral("while unconfigured"));
    Logger::shared().flush();
    QVERIFY(sink->isConnectionStarted());
    QVERIFY(sink->bufferedLineCount() >= 1);
    // The connection takes its updates in order: once a viewer is configured, what waited is the first
    // it sends, over its one connection, and the line of the time it was off is not among it.
    sink->setViewer(QStringLiteral("127.0.0.1"), server.port());
    QTRY_VERIFY_WITH_TIMEOUT(server.received().contains("while unconfigured\n"), kTimeout);
    QVERIFY(!server.received().contains("while off"));
    QCOMPARE(server.connections(), 1);
    Logger::shared().removeSink(sink);
}

void tst_Logger::remoteBuffersBoundedLinesUntilConfigured() {
    LineServer server;
    QVERIFY(server.listen());
    RemoteLogViewerSink sink([](const LogMessage &m) { return QStringLiteral("> ") + m.message; }, 3);
    sink.setEnabled(true);
    for (int i = 1; i <= 5; ++i)
        sink.write(message(QStringLiteral("line %1").arg(i)));
    QCOMPARE(sink.bufferedLineCount(), 3);

    sink.setViewer(QStringLiteral("127.0.0.1"), server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("> line 3\n> line 4\n> line 5\n"), kTimeout);
    sink.write(message(QStringLiteral("caf\u00e9")));
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QStringLiteral("> line 3\n> line 4\n> line 5\n> caf\u00e9\n").toUtf8(), kTimeout);
    QCOMPARE(server.connections(), 1);

    // Switched off: nothing more goes out, and nothing waits.
    sink.setEnabled(false);
    sink.write(message(QStringLiteral("after off")));
    QCOMPARE(sink.bufferedLineCount(), 0);
    // Lines go out in order: one written after switching on again arrives, the one before does not.
    sink.setEnabled(true);
    sink.write(message(QStringLiteral("on again")));
    QTRY_VERIFY_WITH_TIMEOUT(server.received().endsWith("> on again\n"), kTimeout);
    QVERIFY(!server.received().contains("after off"));
}

void tst_Logger::remoteBuffersUntilViewerListens() {
    LineServer server;
    QVERIFY(server.listen());
    const quint16 port = server.port();
    server.close();

    RemoteLogViewerSink sink(nullptr);
    sink.setViewer(QStringLiteral("127.0.0.1"), port);
    sink.setEnabled(true);
    sink.write(message(QStringLiteral("a")));
    sink.write(message(QStringLiteral("b")));
    QTRY_VERIFY_WITH_TIMEOUT(sink.connectionFailures() >= 1, kTimeout); // the first attempt is refused
    QCOMPARE(sink.bufferedLineCount(), 2);

    QVERIFY(server.listen(port));
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("a\nb\n"), kTimeout);
    sink.write(message(QStringLiteral("c")));
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("a\nb\nc\n"), kTimeout);
}

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_Logger.moc"
