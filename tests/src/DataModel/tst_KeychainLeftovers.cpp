#include <memory>
#include <optional>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/KeychainLeftovers.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "Security/Keychain.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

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

QTEST_GUILESS_MAIN(tst_KeychainLeftovers)
#include "tst_KeychainLeftovers.moc"
