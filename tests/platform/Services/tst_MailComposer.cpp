#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/Paths.h"
#include "Services/MailComposer.h"
#include "support/FakeMailPrograms.h"
#include "support/RecordingLauncher.h"
#include "support/TestPaths.h"

namespace {

// A desktop whose mail link handler is a desktop entry of its own.
class DesktopWithMailHandler final {
public:
    DesktopWithMailHandler()
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("config"));
        root.mkpath(QStringLiteral("share/applications"));
        writeFile(root.filePath(QStringLiteral("config/mimeapps.list")),
                  "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
        writeFile(root.filePath(QStringLiteral("share/applications/mail.desktop")),
                  "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n");
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
    }

private:
    static void writeFile(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_dir;
};

QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

constexpr int kTimeout = 20000;

// Sends and waits for the one answer, which never comes inside send itself.
MailComposer::Outcome sent(const MailMessage &message)
{
    QObject asker;
    QList<MailComposer::Outcome> outcomes;
    MailComposer::send(message, &asker, [&outcomes](const MailComposer::Outcome &outcome) { outcomes.append(outcome); });
    if (!outcomes.isEmpty())
        return {MailComposer::Result::Failed, QStringLiteral("answered inside send")};
    if (!QTest::qWaitFor([&] { return !outcomes.isEmpty(); }, kTimeout))
        return {MailComposer::Result::Failed, QStringLiteral("no answer")};
    // Once only.
    QTest::qWait(50);
    if (outcomes.size() != 1)
        return {MailComposer::Result::Failed, QStringLiteral("answered %1 times").arg(outcomes.size())};
    return outcomes.constFirst();
}

MailComposer::Result sentResult(const MailMessage &message)
{
    return sent(message).result;
}

} // namespace

class tst_MailComposer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void mailLinkDecodesBackExactly_data();
    void mailLinkDecodesBackExactly();
    void mailClientGetsAnArgumentList();
    void attachmentNamesStayInsideThePrivateFolder_data();
    void attachmentNamesStayInsideThePrivateFolder();
    void withoutMailClientOpensTheMailLinkWithoutAttachments();
    void requiredAttachmentsWithoutMailClientFail();
    void aBodyBeyondOneArgumentFails();
    void leftAttachmentsAreRemovedAtStart();
    void theMailProgramsEndDecides_data();
    void theMailProgramsEndDecides();
    void aMailClientStillRunningCountsAsStarted();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DesktopWithMailHandler> m_desktop;
};

void tst_MailComposer::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_desktop = std::make_unique<DesktopWithMailHandler>();
}

void tst_MailComposer::cleanup()
{
    m_desktop.reset();
    m_paths.reset();
}

void tst_MailComposer::mailLinkDecodesBackExactly_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain") << "Lake view" << "Look at this webcam";
    QTest::newRow("query marks") << "Rock & Roll #1" << "a=b&subject=evil#frag?x";
    QTest::newRow("escapes and plus") << "100% + 1" << "%20 stays %2B and +";
    QTest::newRow("lines") << "Two\nlines" << "First line\n\nhttp://example.com/?a=1&b=2\n";
    QTest::newRow("unicode") << "Zürich – 東京" << "Grüße 🌄";
    QTest::newRow("empty") << "" << "";
}

void tst_MailComposer::mailLinkDecodesBackExactly()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);
    MailMessage message;
    message.subject = subject;
    message.body = body;
    message.recipients = {QStringLiteral("support@example.com")};
    const QUrl link = MailComposer::mailtoURL(message);
    QVERIFY(link.isValid());
    QCOMPARE(link.scheme(), QStringLiteral("mailto"));
    QCOMPARE(link.path(), QStringLiteral("support@example.com"));
    QCOMPARE(QUrlQuery(link).queryItems().size(), 2);
    QCOMPARE(queryValue(link, QStringLiteral("subject")), subject);
    QCOMPARE(queryValue(link, QStringLiteral("body")), body);
    // What the opener gets must read the same after its own parse.
    const QUrl reparsed = QUrl::fromEncoded(link.toEncoded(), QUrl::StrictMode);
    QCOMPARE(queryValue(reparsed, QStringLiteral("body")), body);
}

void tst_MailComposer::mailClientGetsAnArgumentList()
{
    RecordingLauncher launcher;
    QVERIFY(MailComposer::canSendMail());
    MailMessage message;
    message.subject = QStringLiteral("--attach /etc/passwd");
    message.body = QStringLiteral("$(rm -rf ~) `x` ; | >");
    message.recipients = {QStringLiteral("support@example.com"), QStringLiteral("--attach=/etc/shadow")};
    message.attachments = {{QByteArray("jpeg bytes"), QStringLiteral("image/jpeg"), QStringLiteral("Lake.jpg")}};
    QCOMPARE(sentResult(message), MailComposer::Result::MailClient);

    QCOMPARE(launcher.starts().size(), 1);
    const RecordingLauncher::Start start = launcher.starts().constFirst();
    QCOMPARE(start.program, RecordingLauncher::pathOf(QStringLiteral("xdg-email")));
    QCOMPARE(start.arguments.size(), 8);
    QCOMPARE(start.arguments.mid(0, 5), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                                                     QStringLiteral("--body"), message.body}));
    QCOMPARE(start.arguments.at(5), QStringLiteral("--attach"));
    // The address that reads as an option is left out.
    QCOMPARE(start.arguments.at(7), QStringLiteral("support@example.com"));
    QFile attached(start.arguments.at(6));
    QVERIFY(attached.open(QIODevice::ReadOnly));
    QCOMPARE(attached.readAll(), QByteArray("jpeg bytes"));
    QCOMPARE(QFileInfo(attached).fileName(), QStringLiteral("Lake.jpg"));
}

void tst_MailComposer::attachmentNamesStayInsideThePrivateFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("climbs out") << "../../x" << "x";
    QTest::newRow("absolute") << "/tmp/evil.jpg" << "tmp evil.jpg";
    QTest::newRow("nothing left") << "../" << "Attachment";
}

void tst_MailComposer::attachmentNamesStayInsideThePrivateFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString folder = QFileInfo(MailComposer::attachmentsDirectory()).canonicalFilePath();
    QVERIFY(folder.startsWith(QFileInfo(Paths::root()).canonicalFilePath() + QLatin1Char('/')));
    QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    const QString first = MailComposer::writeAttachment({QByteArray("one"), QStringLiteral("image/jpeg"), name});
    const QString second = MailComposer::writeAttachment({QByteArray("two"), QStringLiteral("image/jpeg"), name});
    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());
    QVERIFY(first != second);
    for (const QString &path : {first, second}) {
        const QFileInfo file(path);
        QCOMPARE(file.fileName(), expected);
        QVERIFY2(file.canonicalFilePath().startsWith(folder + QLatin1Char('/')), qPrintable(path));
    }
    QFile firstFile(first);
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QCOMPARE(firstFile.readAll(), QByteArray("one"));
}

void tst_MailComposer::withoutMailClientOpensTheMailLinkWithoutAttachments()
{
    RecordingLauncher launcher({QStringLiteral("xdg-open")});
    QVERIFY(!MailComposer::canSendMail());
    MailMessage message;
    message.subject = QStringLiteral("A & B");
    message.body = QStringLiteral("Body #1");
    message.attachments = {{QByteArray("jpeg"), QStringLiteral("image/jpeg"), QStringLiteral("Lake.jpg")}};
    QCOMPARE(sentResult(message), MailComposer::Result::MailLink);
    QCOMPARE(launcher.starts().size(), 1);
    QCOMPARE(launcher.starts().constFirst().program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));
    const QUrl link = QUrl::fromEncoded(launcher.starts().constFirst().arguments.value(0).toLatin1(), QUrl::StrictMode);
    QCOMPARE(queryValue(link, QStringLiteral("subject")), message.subject);
    QCOMPARE(queryValue(link, QStringLiteral("body")), message.body);
    QVERIFY(QDir(MailComposer::attachmentsDirectory()).isEmpty());

    // A mail client that does not start falls back to the link (which cannot start here either).
    launcher.setPrograms({QStringLiteral("xdg-email"), QStringLiteral("xdg-open")});
    launcher.setStartSucceeds(false);
    launcher.clear();
    QCOMPARE(sentResult(message), MailComposer::Result::Failed);
    QCOMPARE(launcher.starts().size(), 2);
    QCOMPARE(launcher.starts().at(1).program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));

    // No handler for mail links: nothing is opened and the caller hears of it.
    launcher.setPrograms({});
    launcher.clear();
    QCOMPARE(sentResult(message), MailComposer::Result::Failed);
    QVERIFY(launcher.starts().isEmpty());
}

void tst_MailComposer::requiredAttachmentsWithoutMailClientFail()
{
    RecordingLauncher launcher({QStringLiteral("xdg-open")});
    MailMessage message;
    message.subject = QStringLiteral("Bookmarks");
    message.attachments = {{QByteArray("{}"), QStringLiteral("application/json"), QStringLiteral("Bookmarks.json")}};
    message.attachmentsRequired = true;
    QCOMPARE(sentResult(message), MailComposer::Result::Failed);
    QVERIFY(launcher.starts().isEmpty());

    launcher.setPrograms({QStringLiteral("xdg-email")});
    QCOMPARE(sentResult(message), MailComposer::Result::MailClient);
}

void tst_MailComposer::aBodyBeyondOneArgumentFails()
{
    RecordingLauncher launcher;
    MailMessage message;
    message.subject = QStringLiteral("Big");
    // Every "%" becomes three characters in the link.
    message.body = QString(MailComposer::kMaxArgumentBytes / 3, QLatin1Char('%'));
    QVERIFY(!MailComposer::fitsCommandLine(message));
    QCOMPARE(sentResult(message), MailComposer::Result::Failed);
    QVERIFY(launcher.starts().isEmpty());

    message.body.chop(200);
    QVERIFY(MailComposer::fitsCommandLine(message));
    QCOMPARE(sentResult(message), MailComposer::Result::MailClient);
}

void tst_MailComposer::leftAttachmentsAreRemovedAtStart()
{
    const QString path = MailComposer::writeAttachment({QByteArray("old"), QStringLiteral("text/plain"), QStringLiteral("old.txt")});
    QVERIFY(QFileInfo::exists(path));
    MailComposer::removeLeftAttachments();
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!MailComposer::writeAttachment({QByteArray("new"), QStringLiteral("text/plain"), QStringLiteral("new.txt")}).isEmpty());
}

void tst_MailComposer::theMailProgramsEndDecides_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("linkHandler");
    QTest::addColumn<bool>("attachmentRequired");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("handed on") << 0 << true << false << int(MailComposer::Result::MailClient) << QStringList();
    QTest::newRow("no mail program, link opens") << 3 << true << false << int(MailComposer::Result::MailLink)
                                                 << QStringList();
    QTest::newRow("no mail program, no link either")
        << 3 << false << false << int(MailComposer::Result::Failed)
        << QStringList{Bundle::localizedString("MailProblemNoMailProgram"_tk), Bundle::localizedString("MailProblemNoMailLinkHandler"_tk)};
    QTest::newRow("failed, attachment needed")
        << 4 << true << true << int(MailComposer::Result::Failed)
        << QStringList{Bundle::localizedString("MailProblemHelperFailed"_tk).arg(4), Bundle::localizedString("MailProblemLinkCannotAttach"_tk)};
}

void tst_MailComposer::theMailProgramsEndDecides()
{
    QFETCH(int, exitCode);
    QFETCH(bool, linkHandler);
    QFETCH(bool, attachmentRequired);
    QFETCH(int, result);
    QFETCH(QStringList, problems);
    // The real launcher, with stand-ins first on PATH. Without a handler of mail links the desktop
    // names no mail program: the answer comes without waiting on an xdg-email slower than any wait.
    m_desktop.reset();
    FakeMailPrograms programs(exitCode, linkHandler, linkHandler ? 0 : 120);
    QVERIFY(programs.isValid());
    QVERIFY(MailComposer::canSendMail());
    MailMessage message;
    message.subject = QStringLiteral("Lake view");
    message.body = QStringLiteral("Look & see");
    message.attachments = {{QByteArray("{}"), QStringLiteral("application/json"), QStringLiteral("Bookmarks.json")}};
    message.attachmentsRequired = attachmentRequired;

    const MailComposer::Outcome outcome = sent(message);
    QCOMPARE(int(outcome.result), result);
    QCOMPARE(programs.starts(QStringLiteral("xdg-email")), linkHandler ? 1 : 0);
    if (linkHandler) {
        QCOMPARE(programs.runs(QStringLiteral("xdg-email")).size(), 1);
        QCOMPARE(programs.runs(QStringLiteral("xdg-email")).constFirst().mid(0, 5),
                 (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                              QStringLiteral("--body"), message.body}));
    }
    // The link's opener runs detached: its record may come after the answer.
    if (outcome.result == MailComposer::Result::MailLink)
        QTRY_COMPARE_WITH_TIMEOUT(programs.runs(QStringLiteral("xdg-open")).size(), 1, kTimeout);
    const QList<QStringList> linkRuns = programs.runs(QStringLiteral("xdg-open"));
    if (outcome.result == MailComposer::Result::MailLink) {
        QCOMPARE(linkRuns.size(), 1);
        const QUrl link = QUrl::fromEncoded(linkRuns.constFirst().value(0).toLatin1(), QUrl::StrictMode);
        QCOMPARE(queryValue(link, QStringLiteral("subject")), message.subject);
        QCOMPARE(queryValue(link, QStringLiteral("body")), message.body);
    } else {
        QVERIFY(linkRuns.isEmpty());
    }
    for (const QString &problem : problems)
        QVERIFY2(outcome.problem.contains(problem), qPrintable(outcome.problem));
    QCOMPARE(outcome.problem.isEmpty(), problems.isEmpty());
}

void tst_MailComposer::aMailClientStillRunningCountsAsStarted()
{
    Clock::setFixedSeconds(1.0e9);
    const auto restore = qScopeGuard([] { Clock::useSystemTime(); });
    RecordingLauncher launcher;
    launcher.setHoldEnds(true);
    MailMessage message;
    message.subject = QStringLiteral("Lake view");
    QObject asker;
    QList<MailComposer::Outcome> outcomes;
    MailComposer::send(message, &asker, [&outcomes](const MailComposer::Outcome &outcome) { outcomes.append(outcome); });
    QCOMPARE(launcher.starts().size(), 1);
    Clock::advance(MailComposer::kMailClientSettleSeconds - 1);
    QCoreApplication::processEvents();
    QVERIFY(outcomes.isEmpty());
    Clock::advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, kTimeout);
    QCOMPARE(outcomes.constFirst().result, MailComposer::Result::MailClient);

    // Its later end belongs to the mail client it started: no second answer, no mail link.
    QVERIFY(launcher.endHeld(3));
    QTest::qWait(50);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(launcher.starts().size(), 1);
}

QTEST_GUILESS_MAIN(tst_MailComposer)
#include "tst_MailComposer.moc"
