#include <memory>
#include <optional>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/KeychainLeftovers.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Security/Keychain.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"
#include "support/TestShard.h"

namespace {

constexpr int kTimeoutMs = 60000;
const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

QString notePath()
{
    return ModelFiles::pathInDocuments(KeychainLeftovers::kNoteFileName);
}

QStringList noted()
{
    QStringList accounts;
    const std::optional<QByteArray> bytes = ModelFiles::readFile(notePath());
    for (const QJsonValue &value : QJsonDocument::fromJson(bytes.value_or(QByteArray())).array())
        accounts.append(value.toString());
    return accounts;
}

} // namespace

// The start's clearing of login items that removals stopped half-way left, as far as the note of
// removals goes.
class tst_KeychainLeftovers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void aNoteOfACameraStillKeptIsClearedWithItsItemsKept();
    void aRemovalTheKeyringRefusesStaysNoted();

private:
    std::optional<int> removeLeftovers();

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    QStringList m_accounts;
};

void tst_KeychainLeftovers::init()
{
    if (!TestKeychain::answers())
        QSKIP("no secret store answers");
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<ApplicationDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
}

void tst_KeychainLeftovers::cleanup()
{
    for (const QString &account : std::as_const(m_accounts)) {
        Keychain::deletePassword(kUserService, account);
        Keychain::deletePassword(kPasswordService, account);
    }
    m_accounts.clear();
    model().resetForTesting();
    m_delegate.reset();
    m_paths.reset();
}

std::optional<int> tst_KeychainLeftovers::removeLeftovers()
{
    std::optional<std::optional<int>> removed;
    KeychainLeftovers::removeLater([&removed](std::optional<int> count) { removed = count; });
    if (!QTest::qWaitFor([&removed] { return removed.has_value(); }, kTimeoutMs))
        return -1;
    return *removed;
}

// A removal stopped before its bookmarks file was written leaves the camera in the lists and its
// accounts in the note. The next start keeps the camera's items and is done with its note; the
// note of a camera that did go still takes its items.
void tst_KeychainLeftovers::aNoteOfACameraStillKeptIsClearedWithItsItemsKept()
{
    const QString kept = QStringLiteral("13%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QString gone = QStringLiteral("gone-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    m_accounts = {kept, gone};
    for (const QString &account : std::as_const(m_accounts)) {
        QVERIFY(Keychain::storePassword(QStringLiteral("viewer"), kUserService, account));
        QVERIFY(Keychain::storePassword(QStringLiteral("pw of ") + account, kPasswordService, account));
    }
    const std::shared_ptr<WebcamElement> camera = WebcamElement::initNewWebcamTravel(kept);
    camera->setTitle(QStringLiteral("Still here"));
    QVERIFY(model().addLocationAtGivenPosition(camera, false));
    KeychainLeftovers::noteRemoval({kept, gone});
    QCOMPARE(noted().size(), 2);

    QCOMPARE(removeLeftovers(), std::optional<int>(1));
    QVERIFY2(!QFileInfo::exists(notePath()), qPrintable(noted().join(QLatin1Char(' '))));
    QCOMPARE(Keychain::readPassword(kPasswordService, kept), std::optional<QString>(QStringLiteral("pw of ") + kept));
    QCOMPARE(Keychain::readPassword(kPasswordService, gone), std::nullopt);
    QCOMPARE(Keychain::readPassword(kUserService, gone), std::nullopt);

    // The next start finds nothing more to do.
    QCOMPARE(removeLeftovers(), std::optional<int>(0));
    QCOMPARE(Keychain::readPassword(kUserService, kept), std::optional<QString>(QStringLiteral("viewer")));
}

// The keyring refuses the removal (its collection locked: the search still finds the items, and the
// store client answers the removal as done while the items stay): the account stays in the note, so that a later start removes its items,
// rather than leaving the login in the keyring for good. Locking the keyring would fail every other
// test that shares it, so this runs again in a child process with a keyring session of its own.
void tst_KeychainLeftovers::aRemovalTheKeyringRefusesStaysNoted()
{
    const char *childMark = "DEDERU_TEST_OWN_KEYRING";
    if (!qEnvironmentVariableIsSet(childMark)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
        environment.remove(QString::fromLatin1(TestShard::kVariable));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(TestFolders::sourceTree() + QStringLiteral("/scripts/keyring-session"),
                    {QCoreApplication::applicationFilePath(), QStringLiteral("aRemovalTheKeyringRefusesStaysNoted")});
        const bool ended = child.waitForFinished(3 * kTimeoutMs);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : tst_KeychainLeftovers::aRemovalTheKeyringRefusesStaysNoted"), output.constData());
        return;
    }

    const QString refused = QStringLiteral("refused-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    m_accounts = {refused};
    QVERIFY(Keychain::storePassword(QStringLiteral("viewer"), kUserService, refused));
    QVERIFY(Keychain::storePassword(QStringLiteral("pw"), kPasswordService, refused));
    KeychainLeftovers::noteRemoval({refused});
    QCOMPARE(noted(), QStringList{refused});

    // The session's keyring locked, through the Secret Service.
    const auto secrets = [](const QString &method, const QStringList &arguments) {
        QProcess call;
        call.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                                        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                                                        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                                                        QStringLiteral("org.freedesktop.Secret.Service.") + method} + arguments);
        call.waitForFinished(kTimeoutMs);
        return call.exitCode() == 0 ? QString::fromUtf8(call.readAllStandardOutput()) : QString();
    };
    const QString alias = secrets(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const qsizetype start = alias.indexOf(QLatin1Char('\''));
    const QString collection = alias.mid(start + 1, alias.indexOf(QLatin1Char('\''), start + 1) - start - 1);
    QVERIFY2(collection.startsWith(QLatin1String("/org/freedesktop/secrets/collection/")), qPrintable(alias));
    QVERIFY(!secrets(QStringLiteral("Lock"), {QStringLiteral("['%1']").arg(collection)}).isEmpty());

    QCOMPARE(removeLeftovers(), std::optional<int>(0));
    QCOMPARE(noted(), QStringList{refused});
    const std::optional<QStringList> left = Keychain::accounts(kPasswordService);
    QVERIFY(left && left->contains(refused));
}

QTEST_GUILESS_MAIN(tst_KeychainLeftovers)
#include "tst_KeychainLeftovers.moc"
