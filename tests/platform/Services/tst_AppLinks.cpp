/*
 * Checks which links AppLinks agrees to open and what it starts for them. init() builds a small
 * set of desktop files in a temporary folder and points the XDG variables at it, so the answers do
 * not depend on the machine's own associations. A RecordingLauncher then shows which program was
 * started and with which arguments. canOpenURL() and openURL() must agree for every address in the
 * table.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Services/AppLinks.h"
#include "support/RecordingLauncher.h"

class tst_AppLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void opensWhatTheDesktopHandles_data();
    void opensWhatTheDesktopHandles();
    void withoutOpenerNothingOpens();

private:
    void writeFile(const QString &relativePath, const QByteArray &text);

    // Replaced before each test and data row, which removes the previous folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_AppLinks::writeFile(const QString &relativePath, const QByteArray &text)
{
    const QString path = m_dir->filePath(relativePath);
    // QFile does not create missing folders, so the parents have to exist before the file is
    // opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void tst_AppLinks::init()
{
    // The other edition is registered through the user's associations, mail links only through the
    // system's cache; "ghost" names an entry that is not installed.
    m_dir = std::make_unique<QTemporaryDir>();
    writeFile(QStringLiteral("config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/rozizidod=other-edition.desktop\n"
              "x-scheme-handler/ghost=missing.desktop\n");
    writeFile(QStringLiteral("share/applications/other-edition.desktop"), "[Desktop Entry]\nType=Application\n");
    writeFile(QStringLiteral("system/applications/mimeinfo.cache"), "[MIME Cache]\nx-scheme-handler/mailto=mail.desktop;\n");
    writeFile(QStringLiteral("system/applications/mail.desktop"), "[Desktop Entry]\nType=Application\n");
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
    // Names a folder that is never created, so no system-wide configuration adds associations.
    qputenv("XDG_CONFIG_DIRS", m_dir->filePath(QStringLiteral("none")).toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("share")).toUtf8());
    qputenv("XDG_DATA_DIRS", m_dir->filePath(QStringLiteral("system")).toUtf8());
}

void tst_AppLinks::opensWhatTheDesktopHandles_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    // Web addresses open although the files from init() register no handler for http or https.
    QTest::newRow("web page") << "https://example.com/cam?id=1&x=%20" << true;
    QTest::newRow("plain web page") << "http://example.com/" << true;
    QTest::newRow("other edition") << "rozizidod://?exporttoplus=yes" << true;
    QTest::newRow("mail link") << "mailto:?subject=a&body=b" << true;
    QTest::newRow("unhandled scheme") << "gopher://example.com/" << false;
    // The association exists but the desktop file it names does not, so an association alone is
    // not enough.
    QTest::newRow("handler not installed") << "ghost://x" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("no scheme") << "/etc/passwd" << false;
    // Has no scheme and is refused; passed on, it would look like an option to the opener.
    QTest::newRow("looks like an option") << "--help" << false;
}

void tst_AppLinks::opensWhatTheDesktopHandles()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    RecordingLauncher launcher;
    const QUrl url = QUrl::fromEncoded(address.toUtf8());
    QCOMPARE(AppLinks::canOpenURL(url), opens);
    QCOMPARE(AppLinks::openURL(url), opens);
    if (!opens) {
        QVERIFY(launcher.starts().isEmpty());
        return;
    }
    QCOMPARE(launcher.starts().size(), 1);
    QCOMPARE(launcher.starts().constFirst().program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));
    // The address goes out as one argument in encoded form: the "%20" of the first row stays "%20"
    // and does not turn into a space.
    QCOMPARE(launcher.starts().constFirst().arguments, QStringList{QString::fromUtf8(url.toEncoded())});
}

void tst_AppLinks::withoutOpenerNothingOpens()
{
    // Only xdg-email is provided here, so an https address that opens in the other test is refused
    // for lack of xdg-open.
    RecordingLauncher launcher({QStringLiteral("xdg-email")});
    QVERIFY(!AppLinks::canOpenURL(QUrl(QStringLiteral("https://example.com/"))));
    QVERIFY(!AppLinks::openURL(QUrl(QStringLiteral("https://example.com/"))));
    QVERIFY(launcher.starts().isEmpty());
}

QTEST_GUILESS_MAIN(tst_AppLinks)
#include "tst_AppLinks.moc"
