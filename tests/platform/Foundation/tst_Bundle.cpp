#include <QImage>
#include <QTest>

#include "Foundation/Bundle.h"

class tst_Bundle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An image another copy of the bundle decoded (the launcher's launch image) answers for its
    // name as it is, not decoded again; the first one adopted stays, and a null one is not taken.
    void answersWithTheAdoptedImage()
    {
        QImage painted(6, 4, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::red);
        Bundle::adoptImageNamed(QStringLiteral("adopted.png"), painted);
        QCOMPARE(Bundle::imageNamed(QStringLiteral("adopted.png")).cacheKey(), painted.cacheKey());

        QImage later(6, 4, QImage::Format_ARGB32_Premultiplied);
        later.fill(Qt::blue);
        Bundle::adoptImageNamed(QStringLiteral("adopted.png"), later);
        QCOMPARE(Bundle::imageNamed(QStringLiteral("adopted.png")).cacheKey(), painted.cacheKey());

        Bundle::adoptImageNamed(QStringLiteral("not-in-the-bundle.png"), QImage());
        QVERIFY(Bundle::imageNamed(QStringLiteral("not-in-the-bundle.png")).isNull());
        Bundle::adoptImageNamed(QString(), painted);
        QVERIFY(Bundle::imageNamed(QString()).isNull());
    }
};

QTEST_GUILESS_MAIN(tst_Bundle)
#include "tst_Bundle.moc"
