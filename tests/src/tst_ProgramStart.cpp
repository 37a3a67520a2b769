/*
 * Runs the built program as a child process, once per idiom row, and checks that it starts, ends
 * by itself and returns 0. Each run gets its own temporary home, so settings, data and cache
 * neither come from the user's account nor pass from one row to the next.
 */
#include <QProcess>
#include <QTest>

// Starts the built program headless and lets it quit by itself.
class TestProgramStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAndQuits_data()
    {
        QTest::addColumn<QString>("idiom");
        QTest::newRow("phone") << "phone";
        QTest::newRow("tablet") << "tablet";
    }

    void startsAndQuits()
    {
        QFETCH(QString, idiom);
        // Declared before the process, so destroyed after it: QProcess kills a child that still
        // runs before its home is removed.
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(DEDERU_BINARY),
                      {QStringLiteral("--idiom"), idiom, QStringLiteral("--quit-after"), QStringLiteral("800")});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        QVERIFY2(program.waitForFinished(30000), "the program did not quit by itself");
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_ProgramStart.moc"
