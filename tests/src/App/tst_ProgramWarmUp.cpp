#include <QFont>
#include <QGuiApplication>
#include <QPainter>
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

    // The texts drawn ahead come out the same as drawn on the spot: the warm-up leaves the fonts as
    // they were.
    void drawingTheFirstTextsChangesNoText()
    {
        const auto drawn = [] {
            QImage canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            QFont font;
            font.setBold(true);
            font.setPixelSize(14);
            painter.setFont(font);
            painter.drawText(QPointF(2, 24), QStringLiteral("Bookmark 12, Bergen"));
            return canvas;
        };
        const QImage before = drawn();
        const QFont application = QGuiApplication::font();
        ProgramWarmUp::drawFirstTexts();
        QCOMPARE(QGuiApplication::font(), application);
        QCOMPARE(drawn(), before);
    }
};

QTEST_MAIN(tst_ProgramWarmUp)
#include "tst_ProgramWarmUp.moc"
