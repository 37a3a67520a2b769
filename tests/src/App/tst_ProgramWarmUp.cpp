#include <QTest>

#include "App/ProgramWarmUp.h"
#include "support/MappedLibraries.h"

class tst_ProgramWarmUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the first list would load on its way to the screen is loaded by the warm-up: the
    // directory reader's library and the JPEG codec.
    void loadsWhatTheFirstListNeeds()
    {
        const QStringList libraries{QStringLiteral("libsimdjson"), QStringLiteral("libqjpeg")};
        for (const QString &library : libraries)
            QVERIFY2(!MappedLibraries::contains(library), qPrintable(library));
        ProgramWarmUp::run(true);
        for (const QString &library : libraries)
            QVERIFY2(MappedLibraries::contains(library), qPrintable(library));
    }
};

QTEST_MAIN(tst_ProgramWarmUp)
#include "tst_ProgramWarmUp.moc"
