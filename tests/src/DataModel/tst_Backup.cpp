#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/Backup.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/StringHelpers.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/KeyedArchiver.h"
#include "support/RawKeyedObject.h"
#include "support/TestPaths.h"

namespace {

QSet<QString> keysOf(const QJsonObject &object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

QSet<QString> keySet(std::initializer_list<const char *> keys)
{
    QSet<QString> set;
    for (const char *key : keys)
        set.insert(QString::fromLatin1(key));
    return set;
}

QJsonObject parsed(const std::optional<QString> &json)
{
    if (!json)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

} // namespace

class tst_Backup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writesEveryBookmarkAndTheCollections();
    void writesOnlyWhatTheFilterShows();
    void neverCarriesCredentials();
    void bookmarkReadBackFromItsFileCarriesNoLogin();
    void noBookmarksNoText();
    void exportMailCarriesTheImportLink();
    void largeExportTravelsAsAttachment();

private:
    LocationsList *model() const { return LocationsList::sharedLocationsList(); }
    void addDirectoryWebcam(const QString &id);
    std::shared_ptr<WebcamElement> addGarden();

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
};

void tst_Backup::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<ApplicationDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
    model()->resetForTesting();
    // The export reads the list; nothing here needs the file, and 10,000 saves would take long.
    model()->setBlockSaveBookmarks(true);
}

void tst_Backup::cleanup()
{
    model()->resetForTesting();
    m_delegate.reset();
    m_paths.reset();
}

void tst_Backup::addDirectoryWebcam(const QString &id)
{
    const auto webcam = WebcamElement::initNewWebcamTravel(id);
    webcam->setTitle(QStringLiteral("Directory ") + id);
    webcam->setUrl(QStringLiteral("http://images.example.com/") + id + QStringLiteral(".jpg"));
    webcam->setGeoRSSPoint(QStringLiteral("46.1 7.2"));
    QVERIFY(model()->addManualLocation(webcam));
}

std::shared_ptr<WebcamElement> tst_Backup::addGarden()
{
    const auto garden = WebcamElement::initNewManual();
    garden->setTitle(QStringLiteral("Garden"));
    garden->setUrl(QStringLiteral("http://cam.example.com/still.jpg"));
    garden->setLiveurl(QString());
    garden->setUpdateInterval(60);
    garden->setGeoRSSPoint(QStringLiteral("47.37 8.54"));
    garden->setCity(QStringLiteral("Switzerland, Zurich"));
    model()->addManualLocation(garden);
    return model()->getElementForWebcamsTravelID(garden->webcamtravelid());
}

void tst_Backup::writesEveryBookmarkAndTheCollections()
{
    addDirectoryWebcam(QStringLiteral("1234500000"));
    const auto garden = addGarden();
    QVERIFY(garden);
    const int home = model()->createNewCustomCollectionWithTitle(QStringLiteral("Home"));
    QVERIFY(home >= 0);
    QVERIFY(model()->assignBookmark(garden->webcamtravelid(), home, false));
    QVERIFY(model()->createNewCustomCollectionWithTitle(QStringLiteral("Empty")) >= 0);

    const std::optional<QString> json = Backup().bookmarksJSON(true);
    QVERIFY(json);
    QVERIFY(!json->contains(QLatin1Char('\n')));
    const QJsonObject root = parsed(json);
    QCOMPARE(keysOf(root), keySet({"webcams", "collections"}));

    const QJsonArray webcams = root.value(QStringLiteral("webcams")).toArray();
    QCOMPARE(webcams.size(), 2);
    const QJsonObject directory = webcams.at(0).toObject();
    QCOMPARE(keysOf(directory), keySet({"pos", "id"}));
    QCOMPARE(directory.value(QStringLiteral("id")).toString(), QStringLiteral("1234500000"));
    QCOMPARE(directory.value(QStringLiteral("pos")).toInt(), 0);
    const QJsonObject manual = webcams.at(1).toObject();
    QCOMPARE(keysOf(manual), keySet({"pos", "id", "title", "image", "video", "interval", "georsspoint", "city"}));
    QCOMPARE(manual.value(QStringLiteral("pos")).toInt(), 1);
    QCOMPARE(manual.value(QStringLiteral("id")).toString(), garden->webcamtravelid());
    QCOMPARE(manual.value(QStringLiteral("title")).toString(), QStringLiteral("Garden"));
    QCOMPARE(manual.value(QStringLiteral("image")).toString(), QStringLiteral("http://cam.example.com/still.jpg"));
    QCOMPARE(manual.value(QStringLiteral("video")).toString(), QString());
    QCOMPARE(manual.value(QStringLiteral("interval")).toInt(), 60);
    QCOMPARE(manual.value(QStringLiteral("georsspoint")).toString(), QStringLiteral("47.37 8.54"));
    QCOMPARE(manual.value(QStringLiteral("city")).toString(), QStringLiteral("Switzerland, Zurich"));

    const QJsonArray collections = root.value(QStringLiteral("collections")).toArray();
    QCOMPARE(collections.size(), 2);
    const QJsonObject homeEntry = collections.at(0).toObject();
    QCOMPARE(keysOf(homeEntry), keySet({"pos", "title", "syncid", "webcams"}));
    QCOMPARE(homeEntry.value(QStringLiteral("syncid")).toString(), model()->bookmarksCustomCollections().at(home)->syncID());
    QCOMPARE(homeEntry.value(QStringLiteral("title")).toString(), QStringLiteral("Home"));
    const QJsonArray members = homeEntry.value(QStringLiteral("webcams")).toArray();
    QCOMPARE(members.size(), 1);
    QCOMPARE(keysOf(members.at(0).toObject()), keySet({"pos", "id"}));
    QCOMPARE(members.at(0).toObject().value(QStringLiteral("id")).toString(), garden->webcamtravelid());
    QCOMPARE(keysOf(collections.at(1).toObject()), keySet({"pos", "title", "syncid"}));

    // A user-defined webcam without position or place leaves the keys out.
    garden->setGeoRSSPoint(QString());
    garden->setCity(QString());
    const QJsonObject again = parsed(Backup().bookmarksJSON(true)).value(QStringLiteral("webcams")).toArray().at(1).toObject();
    QVERIFY(!again.contains(QStringLiteral("georsspoint")));
    QVERIFY(!again.contains(QStringLiteral("city")));
}

void tst_Backup::writesOnlyWhatTheFilterShows()
{
    addDirectoryWebcam(QStringLiteral("1234500000"));
    const auto garden = addGarden();
    QVERIFY(model()->createNewCustomCollectionWithTitle(QStringLiteral("Home")) >= 0);
    model()->setBookmarksCollectionType(BookmarkCollectionManual);

    const QJsonObject root = parsed(Backup().bookmarksJSON(false));
    QCOMPARE(keysOf(root), keySet({"webcams"}));
    const QJsonArray webcams = root.value(QStringLiteral("webcams")).toArray();
    QCOMPARE(webcams.size(), 1);
    QCOMPARE(webcams.at(0).toObject().value(QStringLiteral("id")).toString(), garden->webcamtravelid());

    // A filter that shows nothing still writes the (empty) list, as there are bookmarks.
    model()->setBookmarkSearchString(QStringLiteral("no such title"));
    QCOMPARE(parsed(Backup().bookmarksJSON(false)).value(QStringLiteral("webcams")).toArray().size(), 0);
}

void tst_Backup::neverCarriesCredentials()
{
    const auto garden = WebcamElement::initNewManual();
    garden->setTitle(QStringLiteral("Yard"));
    garden->setUrl(QStringLiteral("http://admin:s3cr%40t@cam.example.com:8080/still.jpg?user=x"));
    garden->setLiveurl(QStringLiteral("https://viewer:pa:ss@cam.example.com/video.mjpg"));
    garden->setUpdateInterval(5);
    QVERIFY(model()->addManualLocation(garden));

    const std::optional<QString> json = Backup().bookmarksJSON(true);
    QVERIFY(json);
    for (const char *secret : {"admin", "s3cr", "viewer", "pa:ss", "@cam"})
        QVERIFY2(!json->contains(QLatin1String(secret)), secret);
    const QJsonObject entry = parsed(json).value(QStringLiteral("webcams")).toArray().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("image")).toString(), QStringLiteral("http://cam.example.com:8080/still.jpg?user=x"));
    QCOMPARE(entry.value(QStringLiteral("video")).toString(), QStringLiteral("https://cam.example.com/video.mjpg"));
}

// Addresses an earlier version saved with the login in them, read back from the bookmarks file.
void tst_Backup::bookmarkReadBackFromItsFileCarriesNoLogin()
{
    const RawKeyedObject::Keys keys{
        {QStringLiteral("title"), QStringLiteral("Yard")},
        {QStringLiteral("webcamtravelid"), QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB")},
        {QStringLiteral("url"), QStringLiteral("http://admin:s3cr%40t@cam.example.com:8080/still.jpg?user=x")},
        {QStringLiteral("liveurl"), QStringLiteral("https://viewer:pa:ss@cam.example.com/video.mjpg")},
        {QStringLiteral("type"), qint64(WebcamSourceManual)}};
    const QList<QVariant> list{QVariant::fromValue(KeyedObject(std::make_shared<RawKeyedObject>(
        QString::fromLatin1(WebcamElement::kArchiveClassName), keys)))};
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(KeyedArchiver::archivedData(QString::fromLatin1(ModelFiles::kBookmarksRootKey), list));
    file.close();
    model()->loadBookmarks();
    QCOMPARE(model()->bookmarkLocations().size(), 1);

    const std::optional<QString> json = Backup().bookmarksJSON(true);
    QVERIFY(json);
    for (const char *secret : {"admin", "s3cr", "viewer", "pa:ss", "@cam"})
        QVERIFY2(!json->contains(QLatin1String(secret)), qPrintable(*json));
    const QJsonObject entry = parsed(json).value(QStringLiteral("webcams")).toArray().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("image")).toString(), QStringLiteral("http://cam.example.com:8080/still.jpg?user=x"));
    QCOMPARE(entry.value(QStringLiteral("video")).toString(), QStringLiteral("https://cam.example.com/video.mjpg"));
}

void tst_Backup::noBookmarksNoText()
{
    QVERIFY(model()->createNewCustomCollectionWithTitle(QStringLiteral("Home")) >= 0);
    QVERIFY(!Backup().bookmarksJSON(true));
    QVERIFY(!Backup().bookmarksJSON(false));
    QVERIFY(!Backup().exportMail(true));
}

void tst_Backup::exportMailCarriesTheImportLink()
{
    addDirectoryWebcam(QStringLiteral("1234500000"));
    addGarden();
    const std::optional<MailMessage> mail = Backup().exportMail(true);
    QVERIFY(mail);
    QVERIFY(mail->attachments.isEmpty());
    QVERIFY(!mail->body.contains(QLatin1Char('<'))); // plain text, no markup
    const qsizetype start = mail->body.indexOf(QStringLiteral("dederu://?import="));
    QVERIFY(start >= 0);
    const QString link = mail->body.mid(start, mail->body.indexOf(QLatin1Char('\n'), start) - start);
    const QString value = StringHelpers::URLDecodedString(link.mid(QStringLiteral("dederu://?import=").size()));
    QCOMPARE(value, *Backup().bookmarksJSON(true));
    QVERIFY(MailComposer::fitsCommandLine(*mail));
}

void tst_Backup::largeExportTravelsAsAttachment()
{
    for (int i = 0; i < 10000; ++i)
        addDirectoryWebcam(QString::number(1000000000LL + i));
    QCOMPARE(model()->bookmarkLocations().size(), 10000);

    const std::optional<MailMessage> mail = Backup().exportMail(true);
    QVERIFY(mail);
    QVERIFY(!mail->body.contains(QStringLiteral("dederu://")));
    QVERIFY(mail->attachmentsRequired);
    QCOMPARE(mail->attachments.size(), 1);
    QCOMPARE(mail->attachments.constFirst().fileName, QString::fromLatin1(Backup::kExportFileName));
    QCOMPARE(mail->attachments.constFirst().mimeType, QStringLiteral("application/json"));
    const QJsonObject root = QJsonDocument::fromJson(mail->attachments.constFirst().data).object();
    QCOMPARE(root.value(QStringLiteral("webcams")).toArray().size(), 10000);
    QVERIFY(MailComposer::fitsCommandLine(*mail));
}

QTEST_GUILESS_MAIN(tst_Backup)
#include "tst_Backup.moc"
