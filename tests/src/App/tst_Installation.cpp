/*
 * Runs the build's install step once into a temporary folder, then inspects the result case by
 * case. The folder is shared by all cases, which only read from it, so their order does not matter
 * once initTestCase() has succeeded. External tools go through one helper that returns their
 * output and exit code, so a failed check can print what the tool said.
 */
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestFolders.h"

// Installs this build into a temporary prefix, as a person installing for one user would, and checks
// what a desktop reads from it with the desktop's own validators.
class tst_Installation : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;

    // Takes a path relative to the prefix, without a leading slash.
    QString installed(const QString &relative) const { return m_prefix.path() + QLatin1Char('/') + relative; }

    // Sets exitCode to -1 when the tool cannot start, runs too long or crashes, so callers need
    // only compare with 0. The returned text then explains a start or time failure, and otherwise
    // holds the tool's output.
    static QString runTool(const QString &tool, const QStringList &arguments, int *exitCode)
    {
        QProcess process;
        // Error output joins the normal output, so neither is lost from the failure message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, arguments);
        // Ten seconds to start and two minutes to finish.
        if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
            *exitCode = -1;
            return tool + QStringLiteral(" did not run: ") + process.errorString();
        }
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromLocal8Bit(process.readAll());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a valid folder the prefix path would be empty. A failure in this function keeps
        // the other cases from running.
        QVERIFY(m_prefix.isValid());
        int exitCode = 0;
        // DEDERU_CMAKE has to be defined as a string literal by the build.
        const QString output = runTool(QStringLiteral(DEDERU_CMAKE),
                                       {QStringLiteral("--install"), TestFolders::buildTree(),
                                        QStringLiteral("--prefix"), m_prefix.path()},
                                       &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
    }

    void programIsInstalled()
    {
        const QFileInfo program(installed(QStringLiteral("bin/dederu")));
        QVERIFY(program.isFile());
        QVERIFY(program.isExecutable());
        // The modules loaded when first needed, where the installed program looks for them.
        for (const char *module : {"libdederu_program.so", "libdederu_movieplayback.so", "libdederu_sociallogin.so", "libdederu_keychain.so",
                                   "libdederu_positioning.so"})
            QVERIFY2(QFileInfo(installed(QStringLiteral("lib/dederu/") + QLatin1String(module))).isFile(), module);
        // The launcher finds the program where it was installed.
        int exitCode = -1;
        // Started by its full path, so another copy found through PATH cannot answer instead.
        const QString version = runTool(program.filePath(), {QStringLiteral("--version")}, &exitCode);
        QVERIFY2(exitCode == 0 && version.startsWith(QLatin1String("Dederu+ ")), qPrintable(version));
        // The web view module beside it, where the build makes one.
        if (QFileInfo::exists(TestFolders::buildTree() + QStringLiteral("/lib/dederu/libdederu_webview.so")))
            QVERIFY(QFileInfo(installed(QStringLiteral("lib/dederu/libdederu_webview.so"))).isFile());
    }

    void desktopFileValidatesAndNamesTheProgram()
    {
        const QString path = installed(QStringLiteral("share/applications/net.dederu.Dederu.desktop"));
        QVERIFY(QFileInfo::exists(path));
        int exitCode = 0;
        const QString output = runTool(QStringLiteral("desktop-file-validate"), {path}, &exitCode);
        // The validator must also stay silent: a remark printed with exit code 0 fails the case.
        QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Split so that the checks below match whole lines; a key with anything added, or the
        // schemes in another order, fails.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("Exec=dederu %u")));
        QVERIFY(lines.contains(QStringLiteral("Icon=net.dederu.Dederu")));
        QVERIFY(lines.contains(QStringLiteral("MimeType=x-scheme-handler/dederu;x-scheme-handler/zuvarivovu;")));
    }

    void metainfoValidates()
    {
        const QString path = installed(QStringLiteral("share/metainfo/net.dederu.Dederu.metainfo.xml"));
        QVERIFY(QFileInfo::exists(path));
        int exitCode = 0;
        // No network: the validator would otherwise try the addresses it finds.
        const QString output = runTool(QStringLiteral("appstreamcli"),
                                       {QStringLiteral("validate"), QStringLiteral("--no-net"), path}, &exitCode);
        // Only the exit code decides here; the output may hold text and is shown on failure.
        QVERIFY2(exitCode == 0, qPrintable(output));
    }

    void iconIsInstalledInEverySize()
    {
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            // Both markers take the same number: 16 gives the folder 16x16.
            const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/net.dederu.Dederu.png").arg(size));
            QImageReader reader(path);
            // The size is read from the image itself. A missing or unreadable file gives an
            // invalid size and so fails too.
            QCOMPARE(reader.size(), QSize(size, size));
        }
        QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/icons/hicolor/scalable/apps/net.dederu.Dederu.svg"))));
    }
};

// No window is opened, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_Installation)
#include "tst_Installation.moc"
