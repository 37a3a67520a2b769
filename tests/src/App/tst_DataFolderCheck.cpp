/*
 * Checks the test a data folder must pass before the program can use it, and the alert shown when
 * it does not. problemWithFolder() answers with an empty string for a usable folder, making what
 * is missing on the way, and otherwise with a text that showAlert() puts on the window unchanged.
 * Real files in temporary folders stand in the way, so no permissions have to be altered.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "App/DataFolderCheck.h"
#include "Foundation/Bundle.h"
#include "UI/AlertView.h"
#include "UI/Window.h"

class tst_DataFolderCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The title and button of the alert are compared as English words below, so the texts must be
    // installed before the tests run.
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }

    void usableFoldersPass()
    {
        QTemporaryDir dir;
        QCOMPARE(DataFolderCheck::problemWithFolder(dir.path()), QString());
        // A folder that does not exist yet is made, with its parts.
        const QString deeper = dir.path() + QStringLiteral("/a/b");
        QCOMPARE(DataFolderCheck::problemWithFolder(deeper), QString());
        // Passing the check also leaves the settings folder in place, not just the folder asked
        // about.
        QVERIFY(QFileInfo(deeper + QStringLiteral("/Preferences")).isDir());
        // Lists files only, hidden ones included, so the Preferences folder does not count but a
        // leftover dot file would.
        QVERIFY(QDir(deeper).entryList(QDir::Hidden | QDir::Files).isEmpty()); // the probe leaves nothing
    }

    void unusableFoldersAreNamed_data()
    {
        QTest::addColumn<QString>("fileAt"); // where a plain file stands in the way
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("named");
        QTest::newRow("the folder is a file") << "home" << "home" << "home is not a folder.";
        QTest::newRow("a file above it") << "home" << "home/deeper" << "home/deeper cannot be created.";
        // Here the folder itself is fine and the fault lies one level down, so the message must
        // name the inner path.
        QTest::newRow("its settings folder is a file") << "home/Preferences" << "home" << "home/Preferences is not a folder.";
    }

    void unusableFoldersAreNamed()
    {
        QFETCH(QString, fileAt);
        QFETCH(QString, folder);
        QFETCH(QString, named);
        QTemporaryDir dir;
        // Makes only the parent: nothing new for "home", but the folder "home" for
        // "home/Preferences".
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(fileAt)).path()));
        QFile file(dir.filePath(fileAt));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString problem = DataFolderCheck::problemWithFolder(dir.filePath(folder));
        QVERIFY2(problem.contains(dir.filePath(named)), qPrintable(problem));
        // Whatever the problem, the text also names the environment variable that chooses the
        // folder.
        QVERIFY2(problem.contains(QLatin1String("DEDERU_HOME")), qPrintable(problem));
    }

    void problemIsShownInAnAlertOnTheWindow()
    {
        Window window;
        window.makeKeyAndVisible();
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("home")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString problem = DataFolderCheck::problemWithFolder(file.fileName());
        AlertView *alert = DataFolderCheck::showAlert(problem, &window);
        QCOMPARE(AlertView::visibleAlertViews(), QList<AlertView *>{alert});
        QCOMPARE(alert->title(), QStringLiteral("Data folder unusable"));
        QCOMPARE(alert->message(), problem);
        QCOMPARE(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), QStringLiteral("OK"));
        // On the window, where the person sees it.
        QVERIFY(alert->panelWidget());
        // The panel must be a descendant of the window, not a window of its own.
        QVERIFY(window.isAncestorOf(alert->panelWidget()));
        QStringList texts;
        // The labels are searched together, so the test does not depend on which of them carries
        // the path.
        for (const QLabel *label : alert->panelWidget()->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY2(texts.join('\n').contains(file.fileName()), qPrintable(texts.join('\n')));
        alert->clickButtonAtIndex(alert->cancelButtonIndex());
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
    }
};

QTEST_MAIN(tst_DataFolderCheck)
#include "tst_DataFolderCheck.moc"
