/*
 * Fills the image cache folder with files, folders and links, runs ImageCacheCleaner over it and
 * compares what is left. The list of bookmarks decides what may stay; it is shared by the process,
 * so init and cleanup both empty it. cleanDBCachesOnStartup is done when it returns, whereas
 * cleanDBCaches works in the background and needs waitForBackgroundCleaning before the folder is
 * looked at.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QTest>

#include "DataModel/Global.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Paths.h"
#include "Networking/ImageCacheCleaner.h"
#include "Networking/ImageCacheFiles.h"
#include "support/TestPaths.h"

namespace {

const QString kDirectoryId = QStringLiteral("1234567890");
const QString kCameraUrl = QStringLiteral("http://cam.example.org/image.jpg");

void touch(const QString &relativePath)
{
    const QString path = ImageCacheFiles::folder() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Hidden and System bring in dot files and broken links, which a plain listing would leave out, so
// that nothing left behind goes unnoticed. Folders count as one entry; their contents are not
// listed.
QStringList cacheEntries()
{
    QStringList names = QDir(ImageCacheFiles::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

class tst_ImageCacheCleaner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void keepsWhatBookmarksNeed();
    void withoutBookmarksEmptiesTheFolder();
    void missingFolderIsNoOp();
    void linksAreRemovedNotFollowed();
    void aLinkInTheFoldersPlaceIsNotEmptied();
    void backgroundPassesDoNotOverlap();

private:
    void addBookmark();
    std::unique_ptr<TestPaths> m_paths;
};

void tst_ImageCacheCleaner::init()
{
    m_paths = std::make_unique<TestPaths>();
    LocationsList::sharedLocationsList()->resetForTesting();
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
}

void tst_ImageCacheCleaner::cleanup()
{
    // Has to come first: a pass still running would be deleting in a folder that is being taken
    // away.
    ImageCacheCleaner::shared().waitForBackgroundCleaning();
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

// The webcam gets both a directory id and an address, because cache files are named after either
// one: 0_1234567890 after the id, 0_m_ and the MD5 sum after the address.
void tst_ImageCacheCleaner::addBookmark()
{
    std::shared_ptr<WebcamElement> webcam = WebcamElement::initNewWebcamTravel();
    webcam->setWebcamtravelid(kDirectoryId);
    webcam->setTitle(QStringLiteral("Harbour"));
    webcam->setUrl(kCameraUrl);
    QVERIFY(LocationsList::sharedLocationsList()->addLocationAtGivenPosition(webcam, false));
}

void tst_ImageCacheCleaner::keepsWhatBookmarksNeed()
{
    addBookmark();
    const QString md5 = Global::md5(kCameraUrl);
    const QStringList kept{QStringLiteral("0_") + kDirectoryId, QStringLiteral("1_") + kDirectoryId,
                           QStringLiteral("0_m_") + md5, QStringLiteral("1_m_") + md5};
    for (const QString &name : kept)
        touch(name);
    // Near misses, all to be removed: the right id or sum with prefix 2_ or with no number, an id
    // without a bookmark, a hidden file, and a needed name that lies in a subfolder instead of the
    // folder itself.
    for (const QString &name : {QStringLiteral("2_") + kDirectoryId, QStringLiteral("2_m_") + md5,
                                QStringLiteral("m_") + md5, md5, QStringLiteral("0_987"), QStringLiteral(".hidden"),
                                QStringLiteral("sub/0_") + kDirectoryId})
        touch(name);

    ImageCacheCleaner::shared().cleanDBCachesOnStartup();
    QStringList expected = kept;
    expected.sort();
    QCOMPARE(cacheEntries(), expected);
    QVERIFY(!ImageCacheCleaner::shared().isCleaningCache());
}

void tst_ImageCacheCleaner::withoutBookmarksEmptiesTheFolder()
{
    touch(QStringLiteral("0_") + kDirectoryId);
    touch(QStringLiteral("1_0F8FAD5B-D9CB-469F-A165-70867728950E"));
    touch(QStringLiteral("deep/er/file"));
    ImageCacheCleaner::shared().cleanDBCaches();
    ImageCacheCleaner::shared().waitForBackgroundCleaning();
    QCOMPARE(cacheEntries(), QStringList());
    // Only the contents go. The folder itself has to stay, as ImageCacheFiles does not create it
    // when writing.
    QVERIFY(QFileInfo(ImageCacheFiles::folder()).isDir());
}

void tst_ImageCacheCleaner::missingFolderIsNoOp()
{
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    ImageCacheCleaner::shared().cleanDBCachesOnStartup();
    // Cleaning must not create the folder it was meant to clean.
    QVERIFY(!QFileInfo::exists(ImageCacheFiles::folder()));
    QVERIFY(!ImageCacheCleaner::shared().isCleaningCache());
}

void tst_ImageCacheCleaner::linksAreRemovedNotFollowed()
{
    const QString outsideFolder = Paths::documentsDirectory() + QStringLiteral("/kept");
    QVERIFY(QDir().mkpath(outsideFolder));
    QFile outsideFile(outsideFolder + QStringLiteral("/bookmarks"));
    QVERIFY(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.write("precious");
    outsideFile.close();
    // A cleaner that went down into this link as if it were a folder would delete the bookmarks
    // file behind it.
    QVERIFY(QFile::link(outsideFolder, ImageCacheFiles::folder() + QStringLiteral("/folderLink")));
    QVERIFY(QFile::link(outsideFile.fileName(), ImageCacheFiles::folder() + QStringLiteral("/fileLink")));

    ImageCacheCleaner::shared().cleanDBCachesOnStartup();
    QCOMPARE(cacheEntries(), QStringList());
    QVERIFY(QFile::exists(outsideFile.fileName()));
}

// The folder itself replaced by a link to the person's pictures: cleaning would empty those.
void tst_ImageCacheCleaner::aLinkInTheFoldersPlaceIsNotEmptied()
{
    const QString outsideFolder = Paths::documentsDirectory() + QStringLiteral("/pictures");
    QVERIFY(QDir().mkpath(outsideFolder));
    // Carries a cache name while no bookmark needs it, so a pass that followed the link would
    // delete exactly this file.
    QFile outsideFile(outsideFolder + QStringLiteral("/0_1234567890"));
    QVERIFY(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.write("precious");
    outsideFile.close();
    QVERIFY(QDir(ImageCacheFiles::folder()).removeRecursively());
    QVERIFY(QFile::link(outsideFolder, ImageCacheFiles::folder()));

    ImageCacheCleaner::shared().cleanDBCachesOnStartup();
    ImageCacheCleaner::shared().cleanDBCaches();
    ImageCacheCleaner::shared().waitForBackgroundCleaning();
    QVERIFY(QFile::exists(outsideFile.fileName()));
    QVERIFY(QFileInfo(ImageCacheFiles::folder()).isSymLink());
}

void tst_ImageCacheCleaner::backgroundPassesDoNotOverlap()
{
    addBookmark();
    // Enough files, 2_0 to 2_299, to make it likely that the second call below meets the first
    // pass still at work.
    for (int i = 0; i < 300; ++i)
        touch(QStringLiteral("2_%1").arg(i));
    touch(QStringLiteral("0_") + kDirectoryId);
    ImageCacheCleaner::shared().cleanDBCaches();
    ImageCacheCleaner::shared().cleanDBCaches();
    ImageCacheCleaner::shared().waitForBackgroundCleaning();
    QCOMPARE(cacheEntries(), QStringList{QStringLiteral("0_") + kDirectoryId});
    QVERIFY(!ImageCacheCleaner::shared().isCleaningCache());

    // A pass that finds another running skips; the flag is free again afterwards.
    ImageCacheCleaner cleaner;
    // Called directly, the pass runs in this thread. The empty argument means nothing is needed,
    // so even the bookmarked 0_1234567890 goes: the argument decides here, not the list of
    // bookmarks.
    cleaner.doCleanDBCaches({});
    QVERIFY(!cleaner.isCleaningCache());
    QCOMPARE(cacheEntries(), QStringList());
}

QTEST_GUILESS_MAIN(tst_ImageCacheCleaner)
#include "tst_ImageCacheCleaner.moc"
