/*
 * Builds a webcam directory from fixed tables and turns its records into JSON answers. makeCameras
 * walks the webcam numbers and takes each one's place, view and features from kTowns by plain
 * arithmetic, so every run gives the same directory. cameras() and places() build their lists on
 * first use and keep them unchanged, while towns() makes a new list on each call. webcamObject,
 * placeObject and answer only convert what they are given: records are chosen first, converted one
 * by one and wrapped last. The order of kTowns fixes both the webcam numbering and the meaning of
 * Camera::town.
 */
#include "OfflineDirectory.h"

#include <algorithm>

#include <QFile>
#include <QJsonDocument>

// The movie is a resource of a static library: nothing else would pull its initializer in.
static void initMovieResource()
{
    // The macro declares a function of the global namespace, so this helper has to stay outside
    // the unnamed namespace below; moved into it, the program would no longer link.
    Q_INIT_RESOURCE(core);
}

namespace {

struct View {
    const char *name;
    OfflineDirectory::Scene scene;
};

using Scene = OfflineDirectory::Scene;

// The texts are read as Latin-1 when they are copied into a QString, so they are kept to plain
// ASCII: an accented letter typed here in UTF-8 would turn into two wrong characters. Coordinates
// are in degrees, south and west negative.
struct Town {
    const char *city;
    const char *country;
    double latitude;
    double longitude;
    const char *region;
    int relief;    // 0 flat, 1 hills, 2 high mountains
    int buildings; // 0 village to 3 city of towers
    // What its webcams look at, one view each: the first four webcams of the town.
    View views[4];
};

// The position of a row is data too: webcam i belongs to row i % 32, so adding or removing a town
// moves webcams to other towns while their ids stay the same. With 120 webcams the first 24 towns
// use all four views and the last eight, from New York on, only the first three.
constexpr Town kTowns[] = {
    {"Zurich", "CH", 47.3769, 8.5417, "Zurich", 1, 2,
     {{"Lake", Scene::Water}, {"Main station", Scene::Town}, {"Uetliberg", Scene::Mountain}, {"Old town", Scene::Town}}},
    {"Geneva", "CH", 46.2044, 6.1432, "Geneva", 1, 2,
     {{"Old town", Scene::Town}, {"Lakeside", Scene::Water}, {"Saleve", Scene::Mountain}, {"Airport", Scene::Town}}},
    {"Zermatt", "CH", 46.0207, 7.7491, "Valais", 2, 0,
     {{"Matterhorn", Scene::Mountain}, {"Village", Scene::Town}, {"Glacier", Scene::Mountain}, {"Gornergrat", Scene::Mountain}}},
    {"Lucerne", "CH", 47.0502, 8.3093, "Lucerne", 2, 1,
     {{"Summit", Scene::Mountain}, {"Chapel Bridge", Scene::Water}, {"Old town", Scene::Town}, {"Lake", Scene::Water}}},
    {"Munich", "DE", 48.1351, 11.5820, "Bavaria", 0, 2,
     {{"Square", Scene::Town}, {"Isar River", Scene::Water}, {"Olympic Park", Scene::Town}, {"English Garden", Scene::Town}}},
    {"Berlin", "DE", 52.5200, 13.4050, "Berlin", 0, 3,
     {{"Bridge", Scene::Water}, {"Brandenburg Gate", Scene::Town}, {"Alexanderplatz", Scene::Town}, {"Wannsee", Scene::Water}}},
    {"Hamburg", "DE", 53.5511, 9.9937, "Hamburg", 0, 2,
     {{"Harbour", Scene::Water}, {"Town hall", Scene::Town}, {"Alster", Scene::Water}, {"Station", Scene::Town}}},
    {"Vienna", "AT", 48.2082, 16.3738, "Vienna", 1, 2,
     {{"Cathedral", Scene::Town}, {"Danube", Scene::Water}, {"Kahlenberg", Scene::Mountain}, {"Prater", Scene::Town}}},
    {"Innsbruck", "AT", 47.2692, 11.4041, "Tyrol", 2, 1,
     {{"Nordkette", Scene::Mountain}, {"Old town", Scene::Town}, {"Inn River", Scene::Water}, {"Ski jump", Scene::Mountain}}},
    {"Paris", "FR", 48.8566, 2.3522, "Ile-de-France", 0, 3,
     {{"Eiffel Tower", Scene::Town}, {"Seine", Scene::Water}, {"Montmartre", Scene::Town}, {"La Defense", Scene::Town}}},
    {"Lyon", "FR", 45.7640, 4.8357, "Auvergne-Rhone-Alpes", 1, 2,
     {{"Old town", Scene::Town}, {"Rhone", Scene::Water}, {"Fourviere", Scene::Town}, {"Confluence", Scene::Water}}},
    {"Chamonix", "FR", 45.9237, 6.8694, "Auvergne-Rhone-Alpes", 2, 0,
     {{"Summit", Scene::Mountain}, {"Mont Blanc", Scene::Mountain}, {"Village", Scene::Town}, {"Glacier", Scene::Mountain}}},
    {"Milan", "IT", 45.4642, 9.1900, "Lombardy", 0, 3,
     {{"Cathedral Square", Scene::Town}, {"Canals", Scene::Water}, {"Central station", Scene::Town}, {"Skyline", Scene::Town}}},
    {"Venice", "IT", 45.4408, 12.3155, "Veneto", 0, 1,
     {{"Grand Canal", Scene::Water}, {"St Mark's Square", Scene::Town}, {"Rialto Bridge", Scene::Water}, {"Lagoon", Scene::Water}}},
    {"Bolzano", "IT", 46.4983, 11.3548, "Trentino-Alto Adige", 2, 1,
     {{"Old town", Scene::Town}, {"Dolomites", Scene::Mountain}, {"Rosengarten", Scene::Mountain}, {"Station", Scene::Town}}},
    {"Madrid", "ES", 40.4168, -3.7038, "Madrid", 1, 3,
     {{"Plaza Mayor", Scene::Town}, {"Royal Palace", Scene::Town}, {"Retiro Park", Scene::Town}, {"Skyline", Scene::Town}}},
    {"Barcelona", "ES", 41.3874, 2.1686, "Catalonia", 1, 3,
     {{"Beach", Scene::Water}, {"Sagrada Familia", Scene::Town}, {"Harbour", Scene::Water}, {"Montjuic", Scene::Mountain}}},
    {"Lisbon", "PT", 38.7223, -9.1393, "Lisbon", 1, 2,
     {{"Old town", Scene::Town}, {"Tagus River", Scene::Water}, {"Belem Tower", Scene::Water}, {"Alfama", Scene::Town}}},
    {"London", "GB", 51.5072, -0.1276, "England", 0, 3,
     {{"Thames", Scene::Water}, {"Trafalgar Square", Scene::Town}, {"Tower Bridge", Scene::Water}, {"Skyline", Scene::Town}}},
    {"Edinburgh", "GB", 55.9533, -3.1883, "Scotland", 1, 1,
     {{"Arthur's Seat", Scene::Mountain}, {"Castle", Scene::Town}, {"Leith Harbour", Scene::Water}, {"Old town", Scene::Town}}},
    {"Oslo", "NO", 59.9139, 10.7522, "Oslo", 1, 2,
     {{"Harbour", Scene::Water}, {"Opera", Scene::Town}, {"Holmenkollen", Scene::Mountain}, {"Fjord", Scene::Water}}},
    {"Tromso", "NO", 69.6492, 18.9553, "Troms", 2, 0,
     {{"Bridge", Scene::Water}, {"Fjord", Scene::Water}, {"Storsteinen", Scene::Mountain}, {"Harbour", Scene::Water}}},
    {"Stockholm", "SE", 59.3293, 18.0686, "Stockholm", 0, 2,
     {{"Old town", Scene::Town}, {"Harbour", Scene::Water}, {"City hall", Scene::Town}, {"Archipelago", Scene::Water}}},
    {"Reykjavik", "IS", 64.1466, -21.9426, "Capital Region", 1, 0,
     {{"Harbour", Scene::Water}, {"Esja", Scene::Mountain}, {"Old town", Scene::Town}, {"Bay", Scene::Water}}},
    {"New York", "US", 40.7128, -74.0060, "New York", 0, 3,
     {{"Skyline", Scene::Town}, {"Harbour", Scene::Water}, {"Times Square", Scene::Town}, {"Central Park", Scene::Town}}},
    {"San Francisco", "US", 37.7749, -122.4194, "California", 1, 3,
     {{"Golden Gate", Scene::Water}, {"Downtown", Scene::Town}, {"Twin Peaks", Scene::Mountain}, {"Bay", Scene::Water}}},
    {"Honolulu", "US", 21.3099, -157.8581, "Hawaii", 1, 2,
     {{"Waikiki Beach", Scene::Water}, {"Diamond Head", Scene::Mountain}, {"Harbour", Scene::Water}, {"Downtown", Scene::Town}}},
    {"Sydney", "AU", -33.8688, 151.2093, "New South Wales", 0, 3,
     {{"Harbour", Scene::Water}, {"Bondi Beach", Scene::Water}, {"Skyline", Scene::Town}, {"Opera House", Scene::Water}}},
    {"Queenstown", "NZ", -45.0312, 168.6626, "Otago", 2, 0,
     {{"Lake", Scene::Water}, {"Remarkables", Scene::Mountain}, {"Town centre", Scene::Town}, {"Gondola", Scene::Mountain}}},
    {"Tokyo", "JP", 35.6762, 139.6503, "Tokyo", 1, 3,
     {{"Skyline", Scene::Town}, {"Shibuya Crossing", Scene::Town}, {"Bay", Scene::Water}, {"Tower", Scene::Town}}},
    {"Cape Town", "ZA", -33.9249, 18.4241, "Western Cape", 2, 2,
     {{"Table Mountain", Scene::Mountain}, {"Waterfront", Scene::Water}, {"Beach", Scene::Water}, {"City Bowl", Scene::Town}}},
    {"Rio de Janeiro", "BR", -22.9068, -43.1729, "Rio de Janeiro", 2, 3,
     {{"Copacabana Beach", Scene::Water}, {"Sugarloaf", Scene::Mountain}, {"Bay", Scene::Water}, {"Christ statue", Scene::Mountain}}},
};
constexpr int kTownCount = int(sizeof(kTowns) / sizeof(kTowns[0]));
// 120 webcams need 120 views and 32 towns offer 128. The check stops the build before makeCameras
// could read views[4], past the end of the array.
static_assert(OfflineDirectory::kWebcamCount <= kTownCount * 4, "every webcam of a town has a view of its own");

struct Country {
    const char *code;
    const char *name;
    const char *lat;
    const char *lng;
};

// Every country of the webcams, so that each can be searched as a whole.
constexpr Country kCountries[] = {
    {"CH", "Switzerland", "47.00016", "8.01427"}, {"DE", "Germany", "51.5", "10.5"},
    {"AT", "Austria", "47.33333", "13.33333"},   {"FR", "France", "46", "2"},
    {"IT", "Italy", "42.83333", "12.83333"},     {"ES", "Spain", "40", "-4"},
    {"PT", "Portugal", "39.6945", "-8.13057"},   {"GB", "United Kingdom", "54.75844", "-2.69531"},
    {"NO", "Norway", "62", "10"},                {"SE", "Sweden", "62", "15"},
    {"IS", "Iceland", "65", "-18"},              {"US", "United States", "39.76", "-98.5"},
    {"AU", "Australia", "-25", "135"},           {"NZ", "New Zealand", "-42", "174"},
    {"JP", "Japan", "35.68536", "139.75309"},    {"ZA", "South Africa", "-29", "24"},
    {"BR", "Brazil", "-10", "-55"},
};

// Compares the characters, not the pointers, since the code comes from another table. A code
// without a row gives an empty name, so a town in a new country needs a row in kCountries as well.
QString countryName(const char *code)
{
    for (const Country &country : kCountries) {
        if (qstrcmp(country.code, code) == 0)
            return QLatin1String(country.name);
    }
    return QString();
}
constexpr double kNewestUpdate = 1700000000.0;

// A popularity order of its own, so that the popular list is not the new one: the first hundred
// webcams shuffled, the rest after them.
qint64 viewsOf(int index)
{
    // 29 and 100 have no common factor, so the first hundred indexes give a hundred different
    // ranks. Webcam 41 gets (1189 + 11) % 100 = 0 and leads with 100000 views, webcam 0 gets rank
    // 11 and 94500 views, and webcam 119 keeps rank 119 and has 40500. No two webcams tie.
    const int rank = index < 100 ? (index * 29 + 11) % 100 : index;
    return 100000 - rank * 500;
}

// Fills the towns round by round: webcams 0 to 31 are the first of each town, 32 to 63 the second,
// and so on. Webcam 33 is town 1 in round 1, so its title is "Geneva Lakeside". In round 0 the
// index equals the town, which is how the first webcam of a town can be recognised.
QList<OfflineDirectory::Camera> makeCameras()
{
    QList<OfflineDirectory::Camera> cameras;
    for (int i = 0; i < OfflineDirectory::kWebcamCount; ++i) {
        const int townIndex = i % kTownCount;
        const Town &town = kTowns[townIndex];
        const int round = i / kTownCount;
        const View &view = town.views[round];
        OfflineDirectory::Camera camera;
        camera.index = i;
        camera.id = OfflineDirectory::webcamId(i);
        camera.title = QStringLiteral("%1 %2").arg(QLatin1String(town.city), QLatin1String(view.name));
        // Webcams of one place lie a few hundred metres apart.
        camera.latitude = town.latitude + round * 0.004;
        camera.longitude = town.longitude + round * 0.003;
        camera.country = QLatin1String(town.country);
        camera.city = QLatin1String(town.city);
        camera.town = townIndex;
        camera.scene = view.scene;
        camera.relief = town.relief;
        camera.buildings = town.buildings;
        // The periods 3, 5 and 4 share no factor, so every mixture of the three features occurs
        // within 60 webcams: webcam 0 has all of them, webcam 1 none, and webcam 15 a live image
        // and a stream but no time-lapse.
        camera.live = i % 3 == 0;
        camera.mjpeg = i % 5 == 0;
        camera.timelapse = i % 4 == 0;
        // 37 and 120 share no factor, so the 120 steps back in time all differ. Webcam 1 lies 37
        // steps of 600 behind webcam 0, webcam 13 only one (481 % 120 = 1) and the oldest 119, so
        // an order by update time is not the order of the indexes.
        camera.lastUpdate = kNewestUpdate - ((i * 37) % OfflineDirectory::kWebcamCount) * 600.0;
        camera.views = viewsOf(i);
        cameras.append(camera);
    }
    return cameras;
}

// The paths begin with a slash, so the base has to come without one at its end, or the address
// would hold two.
QString address(const QString &base, const QString &path)
{
    return base + path;
}

} // namespace

const QList<OfflineDirectory::Camera> &OfflineDirectory::cameras()
{
    // Built at the first call and never changed afterwards. Code that keeps a pointer to one of
    // the webcams relies on this: the elements stay where they are until the program ends.
    static const QList<Camera> all = makeCameras();
    return all;
}

QString OfflineDirectory::webcamId(int index)
{
    // Neighbours are 37 apart. The last webcam, 119, gets 1234504403, so every id has ten digits,
    // the length an id search expects.
    return QString::number(1234500000LL + 37LL * index);
}

// A live image, a referer page or a stream that a webcam lacks is left out as a key, not sent
// empty, so a reader tests whether the key is there. Derived values come from the camera's own
// index, not its place in a result, so a webcam looks the same in every answer.
QJsonObject OfflineDirectory::webcamObject(const Camera &camera, const QString &base)
{
    const int i = camera.index;
    QJsonObject webcam;
    webcam.insert(QStringLiteral("webcamid"), camera.id);
    webcam.insert(QStringLiteral("title"), camera.title);
    // The names every reader of the directory takes: a list and a bookmark refresh see one webcam alike.
    webcam.insert(QStringLiteral("latitude"), camera.latitude);
    webcam.insert(QStringLiteral("longitude"), camera.longitude);
    webcam.insert(QStringLiteral("last_update"), camera.lastUpdate);
    webcam.insert(QStringLiteral("view_count"), camera.views);
    webcam.insert(QStringLiteral("rating_avg"), 2.5 + (i % 5) * 0.5);
    webcam.insert(QStringLiteral("rating_count"), 10 + i);
    webcam.insert(QStringLiteral("country"), camera.country);
    webcam.insert(QStringLiteral("city"), camera.city);
    webcam.insert(QStringLiteral("active"), 1);
    webcam.insert(QStringLiteral("image_url"), address(base, QStringLiteral("/webcam/%1.jpg").arg(camera.id)));
    if (camera.live) {
        webcam.insert(QStringLiteral("direct_url"), address(base, QStringLiteral("/live/%1.jpg").arg(camera.id)));
        // The remainder is taken first, so this is 30 + (i % 4) * 30: webcam 0 gets 30, webcam 3
        // gets 120, webcam 6 gets 90 and webcam 9 gets 60.
        webcam.insert(QStringLiteral("direct_interval"), 30 + i % 4 * 30);
    }
    // Independent of the live image: webcam 33 has both kinds of picture address, webcam 11 only
    // this one.
    if (i % 11 == 0) {
        webcam.insert(QStringLiteral("direct_referer"), address(base, QStringLiteral("/page/%1").arg(camera.id)));
        webcam.insert(QStringLiteral("direct_referer_url"),
                      address(base, QStringLiteral("/protected/%1.jpg").arg(camera.id)));
        webcam.insert(QStringLiteral("direct_referer_interval"), 60);
    }
    if (camera.mjpeg)
        webcam.insert(QStringLiteral("mjpeg_url"), address(base, QStringLiteral("/mjpeg/%1").arg(camera.id)));
    QJsonObject timelapse{{QStringLiteral("available"), camera.timelapse ? 1 : 0}};
    // Webcams 2, 10, 18 and so on carry a movie address although "available" is 0, so the address
    // alone does not tell a reader that a time-lapse is available.
    if (camera.timelapse || i % 8 == 2)
        timelapse.insert(QStringLiteral("format_mp4"), address(base, QStringLiteral("/timelapse/%1.mp4").arg(camera.id)));
    webcam.insert(QStringLiteral("timelapse"), timelapse);
    return webcam;
}

QByteArray OfflineDirectory::timelapseMovie()
{
    // The registration has to come before the file is opened, or the path would not be found. A
    // movie that cannot be opened gives an empty array, the only sign of failure.
    initMovieResource();
    QFile movie(QStringLiteral(":/movies/timelapse.mp4"));
    return movie.open(QIODevice::ReadOnly) ? movie.readAll() : QByteArray();
}

QByteArray OfflineDirectory::answer(const QJsonArray &webcams, qint64 count)
{
    // The count comes from the caller and not from the array, so an answer can hold one page of a
    // longer result, such as 25 webcams beside a count of 120. An empty array still makes a
    // complete answer with the status "ok".
    const QJsonObject list{{QStringLiteral("count"), count}, {QStringLiteral("webcam"), webcams}};
    const QJsonObject envelope{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("webcams"), list}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

const QList<OfflineDirectory::Place> &OfflineDirectory::places()
{
    static const QList<Place> all = {
        {QStringLiteral("France"), QStringLiteral("France"), QStringLiteral("FR"), QString(), QStringLiteral("46"), QStringLiteral("2")},
        {QStringLiteral("Lyon"), QStringLiteral("France"), QStringLiteral("FR"), QStringLiteral("Auvergne-Rhone-Alpes"), QStringLiteral("45.74846"), QStringLiteral("4.84671")},
        {QStringLiteral("Paris"), QStringLiteral("France"), QStringLiteral("FR"), QStringLiteral("Ile-de-France"), QStringLiteral("48.85341"), QStringLiteral("2.3488")},
        {QStringLiteral("Switzerland"), QStringLiteral("Switzerland"), QStringLiteral("CH"), QString(), QStringLiteral("47.00016"), QStringLiteral("8.01427")},
        {QStringLiteral("Zurich"), QStringLiteral("Switzerland"), QStringLiteral("CH"), QStringLiteral("Zurich"), QStringLiteral("47.36667"), QStringLiteral("8.55")},
        {QStringLiteral("Zermatt"), QStringLiteral("Switzerland"), QStringLiteral("CH"), QStringLiteral("Valais"), QStringLiteral("46.02126"), QStringLiteral("7.74912")},
        {QStringLiteral("Zug"), QStringLiteral("Switzerland"), QStringLiteral("CH"), QStringLiteral("Zug"), QStringLiteral("47.17242"), QStringLiteral("8.51745")},
        {QStringLiteral("Berlin"), QStringLiteral("Germany"), QStringLiteral("DE"), QStringLiteral("Berlin"), QStringLiteral("52.52437"), QStringLiteral("13.41053")},
        {QStringLiteral("Bern"), QStringLiteral("Switzerland"), QStringLiteral("CH"), QStringLiteral("Bern"), QStringLiteral("46.94809"), QStringLiteral("7.44744")},
        {QStringLiteral("Bergen"), QStringLiteral("Norway"), QStringLiteral("NO"), QStringLiteral("Vestland"), QStringLiteral("60.39299"), QStringLiteral("5.32415")},
        {QStringLiteral("Springfield"), QStringLiteral("United States"), QStringLiteral("US"), QStringLiteral("Illinois"), QStringLiteral("39.80172"), QStringLiteral("-89.64371")},
        {QStringLiteral("Springfield"), QStringLiteral("United States"), QStringLiteral("US"), QStringLiteral("Missouri"), QStringLiteral("37.21533"), QStringLiteral("-93.29824")},
        {QStringLiteral("Sao Paulo"), QStringLiteral("Brazil"), QStringLiteral("BR"), QStringLiteral("Sao Paulo"), QStringLiteral("-23.5475"), QStringLiteral("-46.63611")},
    };
    // Then every town and country of the webcams not named above, so that each can be found offline.
    static const QList<Place> withEveryTown = [] {
        QList<Place> places = all;
        const auto named = [&places](const QString &name) {
            return std::any_of(places.cbegin(), places.cend(), [&name](const Place &place) { return place.name == name; });
        };
        // Only names are compared, so Zurich keeps the coordinates written above (47.36667, 8.55)
        // and not those of kTowns (47.3769, 8.5417). Five of the 32 towns are already named and 27
        // are added.
        for (const Place &town : towns()) {
            if (!named(town.name))
                places.append(town);
        }
        // A country becomes a place whose name and countryName are the same and whose region is
        // empty. France and Switzerland are already there, so 15 of the 17 are added and the list
        // ends with 55 places.
        for (const Country &country : kCountries) {
            if (!named(QLatin1String(country.name)))
                places.append({QLatin1String(country.name), QLatin1String(country.name), QLatin1String(country.code),
                               QString(), QLatin1String(country.lat), QLatin1String(country.lng)});
        }
        return places;
    }();
    return withEveryTown;
}

// Returned by value and built anew at each call, so a caller that keeps a reference to one entry
// has to hold the list itself.
QList<OfflineDirectory::Place> OfflineDirectory::towns()
{
    QList<Place> towns;
    for (const Town &town : kTowns) {
        towns.append({QLatin1String(town.city), countryName(town.country), QLatin1String(town.country),
                      QLatin1String(town.region), QString::number(town.latitude, 'f', 4),
                      QString::number(town.longitude, 'f', 4)});
    }
    return towns;
}

// Latitude and longitude leave as texts here, whereas webcamObject sends them as numbers.
QJsonObject OfflineDirectory::placeObject(const Place &place)
{
    return QJsonObject{{QStringLiteral("name"), place.name},
                       {QStringLiteral("countryName"), place.countryName},
                       {QStringLiteral("countryCode"), place.countryCode},
                       {QStringLiteral("adminName1"), place.adminName1},
                       {QStringLiteral("lat"), place.lat},
                       {QStringLiteral("lng"), place.lng}};
}
