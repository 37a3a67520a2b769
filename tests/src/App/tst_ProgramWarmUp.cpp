#include <QTest>

#include "App/ProgramWarmUp.h"
#include "Foundation/Bundle.h"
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

    // The images the first list draws come decoded from the worker, the same as decoded on the spot.
    void decodesTheFirstListsImagesAhead()
    {
        for (const bool tablet : {false, true}) {
            const QStringList names = ProgramWarmUp::firstListImages(tablet);
            QVERIFY(names.size() >= 10);
            Bundle::preloadImagesNamed(names);
            for (const QString &name : names) {
                const QImage image = Bundle::imageNamed(name);
                QVERIFY2(!image.isNull(), qPrintable(name));
                QCOMPARE(image, Bundle::decodeImageNamed(name));
            }
        }
    }
};

QTEST_MAIN(tst_ProgramWarmUp)
#include "tst_ProgramWarmUp.moc"
