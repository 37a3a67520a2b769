/*
 * Checks the arithmetic that links coordinates, points on a square world map and the pixels of a
 * view. The first tests call the projection's functions directly; the later ones set regions on a
 * map widget that is never shown and read back its zoom, region and conversions. Longitudes need
 * the most care: map points may lie on a neighbouring copy of the world, so the same place can
 * have several longitudes 360° apart.
 */
#include <cmath>
#include <limits>

#include <QTest>

#include "Maps/MapProjection.h"
#include "Maps/MapView.h"

Q_DECLARE_METATYPE(LocationCoordinate)
Q_DECLARE_METATYPE(CoordinateRegion)
Q_DECLARE_METATYPE(MapRect)

namespace {

constexpr double kWorld = MapProjection::WorldSize;

// The bound is absolute and included. A NaN on either side makes the comparison false, so it fails
// the check.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

class tst_MapProjection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void coordinatesToMapPoints_data();
    void coordinatesToMapPoints();
    void mapPointsBeyondTheWorldGiveLongitudesBeyond180();
    void longitudesWrapIntoOneWorld_data();
    void longitudesWrapIntoOneWorld();
    void containsCoordinatesOfAnySize_data();
    void containsCoordinatesOfAnySize();
    void rectanglesHoldCoordinatesOnEveryCopyOfTheWorld();
    void regionThatFitsTheView_data();
    void regionThatFitsTheView();
    void aRefusedRegionLeavesTheMapWhereItWas();
    void pointsAndCoordinatesConvertBothWays();
};

void tst_MapProjection::coordinatesToMapPoints_data()
{
    QTest::addColumn<LocationCoordinate>("coordinate");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("roundTrip");
    // x is (longitude + 180) / 360 of the world's width, and y grows southwards from the top edge,
    // so the middle of the world is half its size both ways.
    QTest::newRow("null island") << LocationCoordinate{0, 0} << kWorld / 2 << kWorld / 2 << true;
    QTest::newRow("north-west corner") << LocationCoordinate{MapProjection::MaximumLatitude, -180} << 0.0 << 0.0 << true;
    QTest::newRow("south-east corner") << LocationCoordinate{-MapProjection::MaximumLatitude, 180} << kWorld << kWorld
                                       << false;
    // -0.12° gives (180 - 0.12) / 360 = 0.499667 of the width; 134128249.5 divided by that is a
    // world of 268435456 points, or 2^28.
    QTest::newRow("london") << LocationCoordinate{51.5, -0.12} << 134128249.51466666 << 89270504.80614245 << true;
    QTest::newRow("sydney") << LocationCoordinate{-33.8688, 151.2093} << 246967554.10261333 << 161086037.16240326
                            << true;
    // Beyond the square world's edge, latitudes land on it.
    QTest::newRow("north pole") << LocationCoordinate{90, 0} << kWorld / 2 << 0.0 << false;
    QTest::newRow("south pole") << LocationCoordinate{-90, 0} << kWorld / 2 << kWorld << false;
}

void tst_MapProjection::coordinatesToMapPoints()
{
    QFETCH(LocationCoordinate, coordinate);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, roundTrip);
    const MapPoint point = MapProjection::mapPointForCoordinate(coordinate);
    // One map point is 360 / 2^28 degrees of longitude, so 0.001 points allow about 1.3e-9
    // degrees, close to the bound of the way back.
    QVERIFY2(near(point.x, x, 1e-3) && near(point.y, y, 1e-3), qPrintable(QStringLiteral("%1, %2").arg(point.x, 0, 'f', 3).arg(point.y, 0, 'f', 3)));
    if (roundTrip) {
        const LocationCoordinate back = MapProjection::coordinateForMapPoint(point);
        QVERIFY(near(back.latitude, coordinate.latitude, 1e-9));
        QVERIFY(near(back.longitude, coordinate.longitude, 1e-9));
    }
}

void tst_MapProjection::mapPointsBeyondTheWorldGiveLongitudesBeyond180()
{
    // The longitude is x / world × 360 - 180 and is left unwrapped: 1.25 × 360 - 180 = 270, and
    // below -0.25 × 360 - 180 = -270.
    QCOMPARE(MapProjection::coordinateForMapPoint({kWorld * 1.25, kWorld / 2}).longitude, 270.0);
    QCOMPARE(MapProjection::coordinateForMapPoint({-kWorld / 4, kWorld / 2}).longitude, -270.0);
    // Above the world's top edge the latitude runs on towards the pole.
    QVERIFY(MapProjection::coordinateForMapPoint({0, -kWorld / 8}).latitude > MapProjection::MaximumLatitude);
}

void tst_MapProjection::longitudesWrapIntoOneWorld_data()
{
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("wrapped");
    QTest::newRow("inside") << 8.25 << 8.25;
    QTest::newRow("west edge") << -180.0 << -180.0;
    // The range takes in -180 and leaves out 180, so the date line has one value. Further out,
    // whole turns are removed: 540 - 720 = -180 and -721 + 720 = -1.
    QTest::newRow("east edge is the west edge") << 180.0 << -180.0;
    QTest::newRow("past the east edge") << 190.0 << -170.0;
    QTest::newRow("past the west edge") << -190.0 << 170.0;
    QTest::newRow("one and a half worlds") << 540.0 << -180.0;
    QTest::newRow("far west") << -721.0 << -1.0;
}

void tst_MapProjection::longitudesWrapIntoOneWorld()
{
    QFETCH(double, longitude);
    QFETCH(double, wrapped);
    QVERIFY(near(MapProjection::wrappedLongitude(longitude), wrapped, 1e-9));
}

void tst_MapProjection::containsCoordinatesOfAnySize_data()
{
    QTest::addColumn<MapRect>("rect");
    QTest::addColumn<LocationCoordinate>("coordinate");
    QTest::addColumn<bool>("contains");
    // The east edge is given as 190° and not -170°, which keeps it to the right of the west edge
    // and the width positive. Latitude 10 goes first because y grows southwards.
    const MapPoint west = MapProjection::mapPointForCoordinate({10, 170});
    const MapPoint east = MapProjection::mapPointForCoordinate({-10, 190});
    const MapRect overDateLine{west, {east.x - west.x, east.y - west.y}};
    // Two worlds wide, so a copy of any finite longitude falls inside.
    const MapRect world{{-kWorld / 2, 0}, {2 * kWorld, kWorld}};
    // About 4e14, where doubles lie 0.0625 apart: adding 175 is still exact, and taking the whole
    // turns off gives 175 again.
    const double manyWorlds = 360.0 * double(1LL << 40);
    QTest::newRow("2^40 worlds east") << overDateLine << LocationCoordinate{0, 175 + manyWorlds} << true;
    QTest::newRow("2^40 worlds west") << overDateLine << LocationCoordinate{0, -175 - manyWorlds} << true;
    QTest::newRow("2^40 worlds, outside") << overDateLine << LocationCoordinate{0, 160 + manyWorlds} << false;
    // At 4e18 neighbouring doubles are 512° apart, more than a whole world, so the longitude no
    // longer names a place. These rows use a latitude outside the view's ±10°, or the two-world
    // rectangle, where the answer does not depend on it.
    QTest::newRow("past 3e18 beside the view") << overDateLine << LocationCoordinate{20, 4e18} << false;
    QTest::newRow("1e300 beside the view") << overDateLine << LocationCoordinate{20, 1e300} << false;
    QTest::newRow("-1e300 beside the view") << overDateLine << LocationCoordinate{-20, -1e300} << false;
    QTest::newRow("past 3e18 on a whole world") << world << LocationCoordinate{0, 4e18} << true;
    QTest::newRow("1e300 on a whole world") << world << LocationCoordinate{0, 1e300} << true;
    QTest::newRow("-1e300 on a whole world") << world << LocationCoordinate{0, -1e300} << true;
    QTest::newRow("infinite") << world << LocationCoordinate{0, std::numeric_limits<double>::infinity()} << false;
    QTest::newRow("minus infinite") << overDateLine << LocationCoordinate{0, -std::numeric_limits<double>::infinity()} << false;
    QTest::newRow("no number") << world << LocationCoordinate{std::numeric_limits<double>::quiet_NaN(), 0} << false;
}

// However large the longitude, the answer comes at once: a hang here froze the main thread for good.
void tst_MapProjection::containsCoordinatesOfAnySize()
{
    QFETCH(MapRect, rect);
    QFETCH(LocationCoordinate, coordinate);
    QFETCH(bool, contains);
    QCOMPARE(MapProjection::mapRectContainsCoordinate(rect, coordinate), contains);
}

void tst_MapProjection::rectanglesHoldCoordinatesOnEveryCopyOfTheWorld()
{
    // A view over the date line: from 170° E to 170° W.
    const MapPoint west = MapProjection::mapPointForCoordinate({10, 170});
    const MapPoint east = MapProjection::mapPointForCoordinate({-10, 190});
    const MapRect overDateLine{west, {east.x - west.x, east.y - west.y}};
    QVERIFY(MapProjection::mapRectContainsCoordinate(overDateLine, {0, 175}));
    // -175° is 185° on the next copy, between 170° and 190°; -165° is 195° and misses.
    QVERIFY(MapProjection::mapRectContainsCoordinate(overDateLine, {0, -175}));
    QVERIFY(!MapProjection::mapRectContainsCoordinate(overDateLine, {0, -165}));
    QVERIFY(!MapProjection::mapRectContainsCoordinate(overDateLine, {20, 175}));
    // One reaching west of -180°.
    const MapPoint farWest = MapProjection::mapPointForCoordinate({10, -190});
    const MapPoint nearWest = MapProjection::mapPointForCoordinate({-10, -170});
    const MapRect westOfDateLine{farWest, {nearWest.x - farWest.x, nearWest.y - farWest.y}};
    // 175° is found one world further west, at -185°, between -190° and -170°.
    QVERIFY(MapProjection::mapRectContainsCoordinate(westOfDateLine, {0, 175}));
    QVERIFY(MapProjection::mapRectContainsCoordinate(westOfDateLine, {0, -175}));
}

void tst_MapProjection::regionThatFitsTheView_data()
{
    QTest::addColumn<CoordinateRegion>("region");
    QTest::addColumn<CoordinateRegion>("fitting");
    // The world is 256 × 2^zoom pixels wide. For the first row, 10° across 320 pixels make a world
    // of 11520 pixels, 256 × 45, and log2(45) = 5.49. The 480 pixels of height then cover as much
    // as 15° of longitude, which is 14.96° of latitude. Spans are written latitude first.
    QTest::addColumn<double>("zoomLevel");
    // A 320 × 480 view: the width decides for square regions, the height for tall ones.
    QTest::newRow("square at the equator")
        << CoordinateRegion{{0, 0}, {10, 10}} << CoordinateRegion{{0, 0}, {14.95734576628557, 10}} << 5.4918530963296766;
    QTest::newRow("details map") << CoordinateRegion{{47.5, 8.25}, {4, 4}}
                                 << CoordinateRegion{{47.5, 8.25}, {4.053701878898124, 4}} << 6.813781191217042;
    // A span of zero would ask for an endless zoom, so level 20 ends it: 320 × 360 / 2^28 =
    // 0.000429° across the view.
    QTest::newRow("one point: the deepest zoom")
        << CoordinateRegion{{47.5, 8.25}, {0, 0}}
        << CoordinateRegion{{47.5, 8.25}, {0.00043489779485383906, 0.0004291534423828125}} << 20.0;
    // The world becomes 320 pixels wide and high, less than the view's 480, so the latitude span
    // stops at the whole world's 170.1°.
    QTest::newRow("whole world: the world across the view")
        << CoordinateRegion{{0, 0}, {170, 360}} << CoordinateRegion{{0, 0}, {170.1022575596132, 360}}
        << 0.32192809488736235;
    // Here the height decides: at this latitude 0.03° is as long as 0.0361° of longitude, spread
    // over 480 pixels, and 320 of them show 0.0241°.
    QTest::newRow("latitude span only") << CoordinateRegion{{-33.8688, 151.2093}, {0.03, 0}}
                                        << CoordinateRegion{{-33.8688, 151.2093}, {0.030000000463139997, 0.02408721904845379}}
                                        << 14.18936954186074;
    // The width times 360 over 2^21 degrees is zoom level 13 exactly.
    QTest::newRow("longitude span of a zoom level")
        << CoordinateRegion{{0, 0}, {0, 320 * 360 / 2097152.0}} << CoordinateRegion{{0, 0}, {0.0823974538370655, 0.054931640625}}
        << 13.0;
    QTest::newRow("wide in the north") << CoordinateRegion{{60, 170}, {1, 40}}
                                       << CoordinateRegion{{60, 170}, {30.638131222933637, 40}} << 3.4918530963296757;
}

void tst_MapProjection::regionThatFitsTheView()
{
    QFETCH(CoordinateRegion, region);
    QFETCH(CoordinateRegion, fitting);
    QFETCH(double, zoomLevel);
    // A map of a tile service, whose tiles have detail at every level (the offline map stops regions
    // at its own deepest level, see tst_MapView); never shown, so it fetches nothing.
    MapView map(QStringLiteral("http://127.0.0.1:9/tiles/{z}/{x}/{y}.png"));
    QVERIFY(!map.showsOfflineMap());
    // The fit depends on the view's size, so it is set before the region is asked for; the
    // expected spans hold for these measures alone.
    map.resize(320, 480);
    const CoordinateRegion fitted = map.regionThatFits(region);
    const auto describe = [](const CoordinateRegion &r) {
        return QStringLiteral("%1,%2 span %3 × %4")
            .arg(r.center.latitude, 0, 'g', 12).arg(r.center.longitude, 0, 'g', 12)
            .arg(r.span.latitudeDelta, 0, 'g', 12).arg(r.span.longitudeDelta, 0, 'g', 12);
    };
    const bool same = near(fitted.center.latitude, fitting.center.latitude, 1e-7)
                      && near(fitted.center.longitude, fitting.center.longitude, 1e-7)
                      && near(fitted.span.latitudeDelta, fitting.span.latitudeDelta, 1e-7)
                      && near(fitted.span.longitudeDelta, fitting.span.longitudeDelta, 1e-7);
    QVERIFY2(same, qPrintable(describe(fitted)));
    // The map shows what it said it would.
    map.setRegion(region);
    QVERIFY(near(map.zoomLevel(), zoomLevel, 1e-9));
    QVERIFY2(near(map.region().span.longitudeDelta, fitting.span.longitudeDelta, 1e-7), qPrintable(describe(map.region())));
    QVERIFY(near(map.region().center.latitude, fitting.center.latitude, 1e-7));
}

void tst_MapProjection::aRefusedRegionLeavesTheMapWhereItWas()
{
    MapView map;
    map.resize(320, 480);
    map.setRegion({{47.5, 8.25}, {4, 4}});
    // Read back rather than taken from the request, because fitting the view widens the span that
    // was asked for.
    const CoordinateRegion before = map.region();
    // In turn: a latitude beyond the pole, a longitude beyond 180°, a negative span, a span that
    // is no number and an infinite one.
    for (const CoordinateRegion &refused : {CoordinateRegion{{95, 0}, {1, 1}}, CoordinateRegion{{0, 200}, {1, 1}},
                                            CoordinateRegion{{0, 0}, {-1, 1}}, CoordinateRegion{{0, 0}, {NAN, 1}},
                                            CoordinateRegion{{0, 0}, {1, INFINITY}}}) {
        QVERIFY(!map.regionThatFits(refused).isValid());
        map.setRegion(refused);
        QCOMPARE(map.region(), before);
    }
}

void tst_MapProjection::pointsAndCoordinatesConvertBothWays()
{
    MapView map;
    map.resize(320, 480);
    map.setRegion({{-33.8688, 151.2093}, {0.5, 0.5}});
    const LocationCoordinate center = map.convertPointToCoordinate(QPointF(160, 240));
    QVERIFY(near(center.latitude, -33.8688, 1e-9) && near(center.longitude, 151.2093, 1e-9));
    const QPointF point = map.convertCoordinateToPoint({-33.9, 151.3});
    const LocationCoordinate back = map.convertPointToCoordinate(point);
    QVERIFY(near(back.latitude, -33.9, 1e-9) && near(back.longitude, 151.3, 1e-9));
    // East is right and north is up.
    QVERIFY(point.x() > 160 && point.y() > 240);
    // From and to a widget beside the map, in a window they share.
    QWidget window;
    map.setParent(&window);
    map.move(10, 50);
    QWidget beside(&window);
    beside.setGeometry(0, 0, 10, 10);
    // The map sits at (10, 50) in the window and the other widget at its origin, so the point
    // moves by just that offset.
    const QPointF inBeside = map.convertCoordinateToPoint({-33.9, 151.3}, &beside);
    QVERIFY(std::abs(inBeside.x() - (point.x() + 10)) < 1e-6 && std::abs(inBeside.y() - (point.y() + 50)) < 1e-6);
    const LocationCoordinate fromBeside = map.convertPointToCoordinate(inBeside, &beside);
    QVERIFY(near(fromBeside.latitude, -33.9, 1e-9) && near(fromBeside.longitude, 151.3, 1e-9));
    // The window was declared after the map, so it is destroyed first and deletes its children;
    // the map lives on the stack and must not be one of them by then.
    map.setParent(nullptr);

    // Across the date line the map shows the nearer copy, and points answer longitudes within ±180°.
    map.setRegion({{0, 179.9}, {1, 1}});
    // -179.9° is 180.1° on the next copy, 0.2° east of the center, and so lands right of x = 160
    // instead of nearly a world to the left.
    const QPointF east = map.convertCoordinateToPoint({0, -179.9});
    QVERIFY(east.x() > 160 && east.x() < 320);
    QVERIFY(near(map.convertPointToCoordinate(east).longitude, -179.9, 1e-9));
    QCOMPARE(map.convertPointToCoordinate(QPointF(160, 240)).longitude > 0, true);
}

// Widgets need a full application object, which the variant without a GUI would not create.
QTEST_MAIN(tst_MapProjection)
#include "tst_MapProjection.moc"
