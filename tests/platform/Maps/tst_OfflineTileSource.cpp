#include <cmath>

#include <QDir>
#include <QPushButton>
#include <QTest>

#include "Maps/MapProjection.h"
#include "Maps/MapView.h"
#include "Maps/PinAnnotationView.h"
#include "Maps/PointAnnotation.h"
#include "Maps/private/OfflineTileSource.h"
#include "Maps/private/TileKey.h"
#include "Maps/private/TopoJson.h"
#include "Maps/private/WorldOutlines.h"
#include "UI/Animator.h"
#include "support/TestFolders.h"

Q_DECLARE_METATYPE(TopoJson::Line)

namespace {

// Tiles come from worker threads (the first after the world outlines are read); a loaded machine
// under the sanitizers takes its time.
constexpr int kTileWaitMs = 60000;

// Two unit squares side by side, quantized: the left one's east edge is the right one's west edge
// (arc 1, which the left square runs backwards as ~1).
const QByteArray kTwoSquares = R"({
  "type": "Topology",
  "transform": {"scale": [0.5, 0.25], "translate": [10, 20]},
  "arcs": [
    [[2, 0], [-2, 0], [0, 4], [2, 0]],
    [[2, 0], [0, 4]],
    [[2, 4], [2, 0], [0, -4], [-2, 0]]
  ],
  "objects": {
    "countries": {"type": "GeometryCollection", "geometries": [
      {"type": "Polygon", "arcs": [[0, -2]], "properties": {"name": "West"}},
      {"type": "MultiPolygon", "arcs": [[[1, 2]]], "properties": {"name": "East"}}
    ]}
  }
})";

TileKey tileAt(const LocationCoordinate &coordinate, int z)
{
    const MapPoint point = MapProjection::mapPointForCoordinate(coordinate);
    const double span = MapProjection::WorldSize / (1 << z);
    return {z, int(point.x / span), int(point.y / span)};
}

// The share of a tile's pixels in the colour.
double shareOf(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color ? 1 : 0;
    }
    return double(count) / (image.width() * image.height());
}

// Rows of the tile that are land from edge to edge: a ring drawn across the world instead of
// around its edge fills whole rows.
int fullLandRows(const QImage &image)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool all = true;
        for (int x = 0; x < image.width() && all; ++x)
            all = image.pixelColor(x, y) == OfflineTileSource::LandColor;
        rows += all ? 1 : 0;
    }
    return rows;
}

QString outputDirectory()
{
    const QString directory = TestFolders::output() + QStringLiteral("/maps");
    QDir().mkpath(directory);
    return directory;
}

} // namespace

class tst_OfflineTileSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void topologiesDecodeRingsAndSharedBorders();
    void refusesWhatIsNoTopology_data();
    void refusesWhatIsNoTopology();
    void ringsAcrossTheDateLineAreUnwrapped_data();
    void ringsAcrossTheDateLineAreUnwrapped();
    void theBundledOutlinesAreThere();
    void seaAndLandDrawDifferently_data();
    void seaAndLandDrawDifferently();
    void noStripesAcrossTheDateLine_data();
    void noStripesAcrossTheDateLine();
    void deepZoomLevelsDraw();
    void placesAreNamedFromLevelFour_data();
    void placesAreNamedFromLevelFour();
    void worldAndEuropeAsAPersonSeesThem();
};

void tst_OfflineTileSource::topologiesDecodeRingsAndSharedBorders()
{
    const std::optional<TopoJson> topology = TopoJson::fromJson(kTwoSquares);
    QVERIFY(topology);
    QCOMPARE(topology->arcCount(), 3);
    const QList<TopoJson::Line> rings = topology->rings(QStringLiteral("countries"));
    QCOMPARE(rings.size(), 2);
    // Deltas summed, scaled and moved; joined arcs share their joining point once.
    QCOMPARE(rings.at(0), (TopoJson::Line{{11, 20}, {10, 20}, {10, 21}, {11, 21}, {11, 20}}));
    QCOMPARE(rings.at(1), (TopoJson::Line{{11, 20}, {11, 21}, {12, 21}, {12, 20}, {11, 20}}));
    QCOMPARE(topology->arcsSharedByTwo(QStringLiteral("countries")), (QList<TopoJson::Line>{{{11, 20}, {11, 21}}}));
    QVERIFY(topology->rings(QStringLiteral("land")).isEmpty());
}

void tst_OfflineTileSource::refusesWhatIsNoTopology_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("{\"type\": ");
    QTest::newRow("geojson") << QByteArray(R"({"type": "FeatureCollection", "features": []})");
    QTest::newRow("an arc of one point") << QByteArray(R"({"type": "Topology", "arcs": [[[1, 2]]], "objects": {}})");
    QTest::newRow("a position of one number") << QByteArray(R"({"type": "Topology", "arcs": [[[1, 2], [3]]], "objects": {}})");
}

void tst_OfflineTileSource::refusesWhatIsNoTopology()
{
    QFETCH(QByteArray, json);
    QString error;
    QVERIFY(!TopoJson::fromJson(json, &error));
    QVERIFY(!error.isEmpty());
}

void tst_OfflineTileSource::ringsAcrossTheDateLineAreUnwrapped_data()
{
    QTest::addColumn<TopoJson::Line>("ring");
    QTest::addColumn<TopoJson::Line>("unwrapped");
    QTest::newRow("inside the world") << TopoJson::Line{{10, 0}, {20, 0}, {20, 10}, {10, 0}}
                                      << TopoJson::Line{{10, 0}, {20, 0}, {20, 10}, {10, 0}};
    // An island on the date line runs on east of 180°.
    QTest::newRow("across and back") << TopoJson::Line{{179, -17}, {-179, -17}, {-179, -16}, {179, -16}, {179, -17}}
                                     << TopoJson::Line{{179, -17}, {181, -17}, {181, -16}, {179, -16}, {179, -17}};
    // Land around the south pole crosses once: closed along the pole.
    QTest::newRow("around a pole") << TopoJson::Line{{-180, -70}, {0, -75}, {179, -70}, {-180, -70}}
                                   << TopoJson::Line{{-180, -70}, {0, -75}, {179, -70}, {180, -70}, {180, -90}, {-180, -90}};
}

void tst_OfflineTileSource::ringsAcrossTheDateLineAreUnwrapped()
{
    QFETCH(TopoJson::Line, ring);
    QFETCH(TopoJson::Line, unwrapped);
    QCOMPARE(WorldOutlines::unwrappedRing(ring), unwrapped);
    const QList<TopoJson::Line> pieces = WorldOutlines::splitAcrossAntimeridian({{170, 60}, {179, 65}, {-179, 66}, {-170, 64}});
    QCOMPARE(pieces, (QList<TopoJson::Line>{{{170, 60}, {179, 65}}, {{-179, 66}, {-170, 64}}}));
}

void tst_OfflineTileSource::theBundledOutlinesAreThere()
{
    const WorldOutlines &outlines = WorldOutlines::shared();
    QVERIFY(!outlines.isEmpty());
    QVERIFY(outlines.land(0).size() > 100);
    // More detail from level 2.
    QCOMPARE(&outlines.land(1), &outlines.land(0));
    QVERIFY(outlines.land(2).size() > outlines.land(1).size() * 5);
    QVERIFY(outlines.borders().size() > 300);
    // Unwrapped shapes run past the world's edge, but none is wider than the world.
    for (const WorldOutlines::Shape &shape : outlines.land(2)) {
        QVERIFY2(shape.bounds.left() >= -1 && shape.bounds.right() <= 2, qPrintable(QStringLiteral("%1 %2").arg(shape.bounds.left()).arg(shape.bounds.right())));
        QVERIFY(shape.bounds.width() <= 1.0 + 1e-9);
    }
    QFile licence(QStringLiteral(":/maps/LICENSE"));
    QVERIFY(licence.open(QIODevice::ReadOnly));
    QVERIFY(licence.readAll().contains("Permission to use, copy, modify"));
}

void tst_OfflineTileSource::seaAndLandDrawDifferently_data()
{
    QTest::addColumn<LocationCoordinate>("place");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("minimumLand");
    QTest::addColumn<double>("maximumLand");
    QTest::newRow("mid-Atlantic") << LocationCoordinate{30, -40} << 5 << 0.0 << 0.0;
    QTest::newRow("south Pacific") << LocationCoordinate{-40, -130} << 5 << 0.0 << 0.0;
    QTest::newRow("Sahara") << LocationCoordinate{23, 10} << 5 << 0.95 << 1.0;
    QTest::newRow("Siberia") << LocationCoordinate{62, 100} << 5 << 0.95 << 1.0;
    QTest::newRow("inner Antarctica") << LocationCoordinate{-82, 60} << 4 << 0.95 << 1.0;
    QTest::newRow("Switzerland, deep") << LocationCoordinate{46.8, 8.2} << 9 << 0.9 << 1.0;
    QTest::newRow("coast of Portugal") << LocationCoordinate{39, -9.5} << 6 << 0.1 << 0.9;
    QTest::newRow("the whole world") << LocationCoordinate{0, 0} << 0 << 0.2 << 0.5;
}

void tst_OfflineTileSource::seaAndLandDrawDifferently()
{
    QFETCH(LocationCoordinate, place);
    QFETCH(int, zoom);
    QFETCH(double, minimumLand);
    QFETCH(double, maximumLand);
    const QImage tile = OfflineTileSource::drawTile(tileAt(place, zoom), 1);
    QCOMPARE(tile.size(), QSize(256, 256));
    // Land counts with the borders and coasts drawn over it.
    const double land = 1 - shareOf(tile, OfflineTileSource::SeaColor);
    QVERIFY2(land >= minimumLand - 1e-9 && land <= maximumLand + 1e-9, qPrintable(QString::number(land)));
    // Drawn at twice the pixels for a sharp screen.
    QCOMPARE(OfflineTileSource::drawTile(tileAt(place, zoom), 2).size(), QSize(512, 512));
}

void tst_OfflineTileSource::noStripesAcrossTheDateLine_data()
{
    QTest::addColumn<LocationCoordinate>("place");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("minimumLand");
    QTest::addColumn<double>("maximumLand");
    QTest::addColumn<bool>("seaBetween");
    // Russia's ring crosses ±180° twice, Fiji's too, the Antarctic one once. Drawn across the world
    // instead of past its edge, they would fill bands of whole rows over the sea.
    QTest::newRow("Bering Strait, east side") << LocationCoordinate{66, -170} << 3 << 0.1 << 0.6 << true;
    QTest::newRow("Bering Strait, west side") << LocationCoordinate{66, 175} << 3 << 0.3 << 0.9 << false;
    QTest::newRow("Chukotka over the date line") << LocationCoordinate{66, -179.5} << 5 << 0.1 << 0.95 << false;
    QTest::newRow("Chukchi Sea") << LocationCoordinate{70, -170} << 5 << 0.0 << 0.35 << true;
    QTest::newRow("Bering Sea") << LocationCoordinate{57, -178} << 5 << 0.0 << 0.05 << true;
    QTest::newRow("Norwegian Sea") << LocationCoordinate{68, -5} << 4 << 0.0 << 0.3 << true;
    QTest::newRow("Fiji") << LocationCoordinate{-17, 179.9} << 5 << 0.0 << 0.2 << true;
    QTest::newRow("Southern Ocean") << LocationCoordinate{-60, 0} << 3 << 0.0 << 0.05 << true;
    QTest::newRow("the world at level 1, west") << LocationCoordinate{40, -90} << 1 << 0.2 << 0.6 << true;
    QTest::newRow("the world at level 1, east") << LocationCoordinate{40, 90} << 1 << 0.3 << 0.7 << false;
}

void tst_OfflineTileSource::noStripesAcrossTheDateLine()
{
    QFETCH(LocationCoordinate, place);
    QFETCH(int, zoom);
    QFETCH(double, minimumLand);
    QFETCH(double, maximumLand);
    QFETCH(bool, seaBetween);
    const TileKey key = tileAt(place, zoom);
    const QImage tile = OfflineTileSource::drawTile(key, 1);
    const double land = 1 - shareOf(tile, OfflineTileSource::SeaColor);
    QVERIFY2(land >= minimumLand && land <= maximumLand, qPrintable(QString::number(land)));
    // Where sea lies between the land on either side, no row is land from edge to edge.
    if (seaBetween)
        QCOMPARE(fullLandRows(tile), 0);
}

void tst_OfflineTileSource::deepZoomLevelsDraw()
{
    // Far past the outlines' detail the coast is still a clean edge, neither empty nor garbage.
    for (int zoom : {12, 16, 19}) {
        const QImage tile = OfflineTileSource::drawTile(tileAt({43.3, 5.37}, zoom), 1); // the coast at Marseille
        QVERIFY(!tile.isNull());
        const double sea = shareOf(tile, OfflineTileSource::SeaColor);
        QVERIFY(sea >= 0 && sea <= 1);
    }
    QCOMPARE(shareOf(OfflineTileSource::drawTile(tileAt({30, -40}, 19), 1), OfflineTileSource::SeaColor), 1.0);
    QVERIFY(shareOf(OfflineTileSource::drawTile(tileAt({23, 10}, 19), 1), OfflineTileSource::LandColor) > 0.99);
}

void tst_OfflineTileSource::placesAreNamedFromLevelFour_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("named");
    QTest::newRow("world") << 2 << false;
    QTest::newRow("one level above") << 3 << false;
    QTest::newRow("level four") << 4 << true;
    QTest::newRow("a region") << 7 << true;
    QTest::newRow("the town") << 12 << true;
}

void tst_OfflineTileSource::placesAreNamedFromLevelFour()
{
    QFETCH(int, zoom);
    QFETCH(bool, named);
    // Dark writing (the names' colour, darker than any coast or border) on a tile of Zurich.
    const auto writing = [](const QImage &tile) {
        int dark = 0;
        for (int y = 0; y < tile.height(); ++y) {
            for (int x = 0; x < tile.width(); ++x)
                dark += tile.pixelColor(x, y).lightness() < 100;
        }
        return dark;
    };
    const LocationCoordinate zurich{47.3769, 8.5417};
    const TileKey key = tileAt(zurich, zoom);
    // The name stands below the place, perhaps on the tile below.
    const TileKey keyBelow{key.z, key.x, key.y + 1};
    const QImage unnamed = OfflineTileSource::drawTile(key, 1);
    QCOMPARE(writing(unnamed) + writing(OfflineTileSource::drawTile(keyBelow, 1)), 0);
    MapView::setOfflineMapPlaceLabels({{QStringLiteral("Zurich"), zurich}, {QStringLiteral("Sydney"), {-33.87, 151.21}}});
    const QImage tile = OfflineTileSource::drawTile(key, 1);
    const int dark = writing(tile) + writing(OfflineTileSource::drawTile(keyBelow, 1));
    MapView::setOfflineMapPlaceLabels({});
    QVERIFY2((dark > 30) == named, qPrintable(QString::number(dark)));
    if (named) {
        // The dot stands on the place.
        const MapPoint point = MapProjection::mapPointForCoordinate(zurich);
        const double span = MapProjection::WorldSize / (1 << zoom);
        const QPoint at(int((point.x / span - key.x) * 256), int((point.y / span - key.y) * 256));
        QVERIFY(tile.pixelColor(at).lightness() < 100);
        QVERIFY(unnamed.pixelColor(at).lightness() >= 100);
    }
}

void tst_OfflineTileSource::worldAndEuropeAsAPersonSeesThem()
{
    Animator::setDurationsZero(true);
    MapView world;
    world.resize(512, 512);
    world.setRegion({{0, 0}, {170, 360}});
    world.show();
    QVERIFY(QTest::qWaitForWindowExposed(&world));
    QVERIFY(world.showsOfflineMap());
    QTRY_VERIFY_WITH_TIMEOUT(!world.isLoadingTiles(), kTileWaitMs);
    const QImage worldImage = world.grab().toImage();
    QVERIFY(worldImage.save(outputDirectory() + QStringLiteral("/world.png")));
    // The Atlantic is sea, Africa land.
    const QPointF atlantic = world.convertCoordinateToPoint({30, -40});
    const QPointF africa = world.convertCoordinateToPoint({10, 20});
    QCOMPARE(worldImage.pixelColor(atlantic.toPoint()), OfflineTileSource::SeaColor);
    QVERIFY(worldImage.pixelColor(africa.toPoint()) != OfflineTileSource::SeaColor);

    MapView europe;
    europe.resize(320, 480);
    europe.setRegion({{50, 10}, {25, 25}});
    const QList<std::pair<QString, LocationCoordinate>> places{
        {QStringLiteral("Zürich"), {47.37, 8.54}}, {QStringLiteral("Paris"), {48.86, 2.35}},
        {QStringLiteral("Wien"), {48.21, 16.37}}};
    for (const auto &[name, coordinate] : places)
        europe.addAnnotation(std::make_shared<PointAnnotation>(coordinate, name));
    europe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&europe));
    europe.selectAnnotation(europe.annotations().first(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!europe.isLoadingTiles(), kTileWaitMs);
    QVERIFY(europe.grab().toImage().save(outputDirectory() + QStringLiteral("/europe.png")));

    // Over the date line: Chukotka and Alaska whole, the sea between them open.
    MapView bering;
    bering.resize(480, 320);
    bering.setRegion({{64, 180}, {16, 50}});
    bering.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bering));
    QTRY_VERIFY_WITH_TIMEOUT(!bering.isLoadingTiles(), kTileWaitMs);
    const QImage beringImage = bering.grab().toImage();
    QVERIFY(beringImage.save(outputDirectory() + QStringLiteral("/bering-strait.png")));
    QCOMPARE(beringImage.pixelColor(bering.convertCoordinateToPoint({60, -178}).toPoint()), OfflineTileSource::SeaColor);
    QVERIFY(beringImage.pixelColor(bering.convertCoordinateToPoint({66, 172}).toPoint()) != OfflineTileSource::SeaColor);
    QVERIFY(beringImage.pixelColor(bering.convertCoordinateToPoint({65, -160}).toPoint()) != OfflineTileSource::SeaColor);
    Animator::setDurationsZero(false);
}

QTEST_MAIN(tst_OfflineTileSource)
#include "tst_OfflineTileSource.moc"
