#include "DirectoryFixtures.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

struct Town {
    const char *city;
    const char *country;
    double latitude;
    double longitude;
};

constexpr Town kTowns[] = {
    {"Zurich", "CH", 47.3769, 8.5417},       {"Geneva", "CH", 46.2044, 6.1432},
    {"Zermatt", "CH", 46.0207, 7.7491},      {"Lucerne", "CH", 47.0502, 8.3093},
    {"Munich", "DE", 48.1351, 11.5820},      {"Berlin", "DE", 52.5200, 13.4050},
    {"Hamburg", "DE", 53.5511, 9.9937},      {"Vienna", "AT", 48.2082, 16.3738},
    {"Innsbruck", "AT", 47.2692, 11.4041},   {"Paris", "FR", 48.8566, 2.3522},
    {"Lyon", "FR", 45.7640, 4.8357},         {"Chamonix", "FR", 45.9237, 6.8694},
    {"Milan", "IT", 45.4642, 9.1900},        {"Venice", "IT", 45.4408, 12.3155},
    {"Bolzano", "IT", 46.4983, 11.3548},     {"Madrid", "ES", 40.4168, -3.7038},
    {"Barcelona", "ES", 41.3874, 2.1686},    {"Lisbon", "PT", 38.7223, -9.1393},
    {"London", "GB", 51.5072, -0.1276},      {"Edinburgh", "GB", 55.9533, -3.1883},
    {"Oslo", "NO", 59.9139, 10.7522},        {"Tromso", "NO", 69.6492, 18.9553},
    {"Stockholm", "SE", 59.3293, 18.0686},   {"Reykjavik", "IS", 64.1466, -21.9426},
    {"New York", "US", 40.7128, -74.0060},   {"San Francisco", "US", 37.7749, -122.4194},
    {"Honolulu", "US", 21.3099, -157.8581},  {"Sydney", "AU", -33.8688, 151.2093},
    {"Queenstown", "NZ", -45.0312, 168.6626}, {"Tokyo", "JP", 35.6762, 139.6503},
    {"Cape Town", "ZA", -33.9249, 18.4241},  {"Rio de Janeiro", "BR", -22.9068, -43.1729},
};
constexpr int kTownCount = int(sizeof(kTowns) / sizeof(kTowns[0]));
constexpr double kNewestUpdate = 1700000000.0;

const char *const kViews[] = {"Lake", "Old town", "Harbour", "Summit", "Square", "Bridge", "Station", "Beach"};

QList<DirectoryFixtures::Camera> makeCameras()
{
    QList<DirectoryFixtures::Camera> cameras;
    for (int i = 0; i < DirectoryFixtures::kWebcamCount; ++i) {
        const Town &town = kTowns[i % kTownCount];
        DirectoryFixtures::Camera camera;
        camera.index = i;
        camera.id = DirectoryFixtures::webcamId(i);
        camera.title = QStringLiteral("%1 %2").arg(QLatin1String(town.city), QLatin1String(kViews[i % 8]));
        // Webcams of one place lie a few hundred metres apart.
        camera.latitude = town.latitude + (i / kTownCount) * 0.004;
        camera.longitude = town.longitude + (i / kTownCount) * 0.003;
        camera.country = QLatin1String(town.country);
        camera.city = QLatin1String(town.city);
        camera.live = i % 3 == 0;
        camera.mjpeg = i % 5 == 0;
        camera.timelapse = i % 4 == 0;
        camera.lastUpdate = kNewestUpdate - ((i * 37) % DirectoryFixtures::kWebcamCount) * 600.0;
        camera.views = 100000 - i * 500;
        camera.usableId = !QList<int>{101, 103, 107, 109, 113}.contains(i);
        cameras.append(camera);
    }
    return cameras;
}

QString address(const QString &base, const QString &path)
{
    return base + path;
}

} // namespace

const QList<DirectoryFixtures::Camera> &DirectoryFixtures::cameras()
{
    static const QList<Camera> all = makeCameras();
    return all;
}

QString DirectoryFixtures::webcamId(int index)
{
    return QString::number(1234500000LL + 37LL * index);
}

QString DirectoryFixtures::quirk(int index)
{
    switch (index) {
    case 7: return QStringLiteral("title null");
    case 13: return QStringLiteral("lat and lng as texts");
    case 17: return QStringLiteral("no latitude");
    case 19: return QStringLiteral("view_count as text");
    case 23: return QStringLiteral("unknown country code");
    case 29: return QStringLiteral("city null");
    case 31: return QStringLiteral("image_url not http");
    case 37: return QStringLiteral("rating_avg as text");
    case 41: return QStringLiteral("timelapse not an object");
    case 44: return QStringLiteral("referer with a line break");
    case 53: return QStringLiteral("last_update as text");
    case 59: return QStringLiteral("inactive");
    case 61: return QStringLiteral("original and direct url");
    case 67: return QStringLiteral("country missing");
    case 71: return QStringLiteral("mjpeg_url not http");
    case 101: return QStringLiteral("webcamid as number");
    case 103: return QStringLiteral("webcamid missing");
    case 107: return QStringLiteral("webcamid not decimal");
    case 109: return QStringLiteral("webcamid null");
    case 113: return QStringLiteral("webcamid signed");
    default: return {};
    }
}

QJsonObject DirectoryFixtures::webcamObject(const Camera &camera, const QString &base)
{
    const int i = camera.index;
    QJsonObject webcam;
    webcam.insert(QStringLiteral("webcamid"), camera.id);
    webcam.insert(QStringLiteral("title"), camera.title);
    // Half the webcams give their position as "lat" and "lng".
    if (i % 2 == 0) {
        webcam.insert(QStringLiteral("latitude"), camera.latitude);
        webcam.insert(QStringLiteral("longitude"), camera.longitude);
    } else {
        webcam.insert(QStringLiteral("lat"), camera.latitude);
        webcam.insert(QStringLiteral("lng"), camera.longitude);
    }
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
        webcam.insert(QStringLiteral("direct_interval"), 30 + i % 4 * 30);
    }
    if (i % 11 == 0) {
        webcam.insert(QStringLiteral("direct_referer"), address(base, QStringLiteral("/page/%1").arg(camera.id)));
        webcam.insert(QStringLiteral("direct_referer_url"),
                      address(base, QStringLiteral("/protected/%1.jpg").arg(camera.id)));
        webcam.insert(QStringLiteral("direct_referer_interval"), 60);
    }
    if (camera.mjpeg)
        webcam.insert(QStringLiteral("mjpeg_url"), address(base, QStringLiteral("/mjpeg/%1").arg(camera.id)));
    QJsonObject timelapse{{QStringLiteral("available"), camera.timelapse ? 1 : 0}};
    if (camera.timelapse || i % 8 == 2)
        timelapse.insert(QStringLiteral("format_mp4"), address(base, QStringLiteral("/timelapse/%1.mp4").arg(camera.id)));
    webcam.insert(QStringLiteral("timelapse"), timelapse);

    switch (i) {
    case 7: webcam.insert(QStringLiteral("title"), QJsonValue::Null); break;
    case 13:
        webcam.insert(QStringLiteral("lat"), QString::number(camera.latitude, 'f', 4));
        webcam.insert(QStringLiteral("lng"), QString::number(camera.longitude, 'f', 4));
        break;
    case 17: webcam.remove(QStringLiteral("latitude")); break;
    case 19: webcam.insert(QStringLiteral("view_count"), QString::number(camera.views)); break;
    case 23: webcam.insert(QStringLiteral("country"), QStringLiteral("QQ")); break;
    case 29: webcam.insert(QStringLiteral("city"), QJsonValue::Null); break;
    case 31: webcam.insert(QStringLiteral("image_url"), QStringLiteral("ftp://127.0.0.1/%1.jpg").arg(camera.id)); break;
    case 37: webcam.insert(QStringLiteral("rating_avg"), QStringLiteral("4.5")); break;
    case 41: webcam.insert(QStringLiteral("timelapse"), QStringLiteral("yes")); break;
    case 44: webcam.insert(QStringLiteral("direct_referer"), QStringLiteral("http://127.0.0.1/\r\nX-Injected: 1")); break;
    case 53: webcam.insert(QStringLiteral("last_update"), QString::number(camera.lastUpdate, 'f', 0)); break;
    case 59: webcam.insert(QStringLiteral("active"), 0); break;
    case 61:
        webcam.insert(QStringLiteral("original_url"), address(base, QStringLiteral("/original/%1.jpg").arg(camera.id)));
        webcam.insert(QStringLiteral("direct_url"), address(base, QStringLiteral("/live/%1.jpg").arg(camera.id)));
        break;
    case 67: webcam.remove(QStringLiteral("country")); break;
    case 71: webcam.insert(QStringLiteral("mjpeg_url"), QStringLiteral("javascript:alert(1)")); break;
    case 101: webcam.insert(QStringLiteral("webcamid"), camera.id.toDouble()); break;
    case 103: webcam.remove(QStringLiteral("webcamid")); break;
    case 107: webcam.insert(QStringLiteral("webcamid"), QStringLiteral("12345abcde")); break;
    case 109: webcam.insert(QStringLiteral("webcamid"), QJsonValue::Null); break;
    case 113: webcam.insert(QStringLiteral("webcamid"), QStringLiteral("+") + camera.id); break;
    default: break;
    }
    return webcam;
}

QByteArray DirectoryFixtures::answer(const QJsonArray &webcams, qint64 count)
{
    const QJsonObject list{{QStringLiteral("count"), count}, {QStringLiteral("webcam"), webcams}};
    const QJsonObject envelope{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("webcams"), list}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

QByteArray DirectoryFixtures::answer(const QList<Camera> &cameras, qint64 count, const QString &base)
{
    QJsonArray webcams;
    for (const Camera &camera : cameras)
        webcams.append(webcamObject(camera, base));
    return answer(webcams, count);
}

const QList<DirectoryFixtures::Place> &DirectoryFixtures::places()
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
    return all;
}

QJsonObject DirectoryFixtures::placeObject(const Place &place)
{
    return QJsonObject{{QStringLiteral("name"), place.name},
                       {QStringLiteral("countryName"), place.countryName},
                       {QStringLiteral("countryCode"), place.countryCode},
                       {QStringLiteral("adminName1"), place.adminName1},
                       {QStringLiteral("lat"), place.lat},
                       {QStringLiteral("lng"), place.lng}};
}

QImage DirectoryFixtures::image(const QString &seed, int width, int height)
{
    const QByteArray hash = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    const auto channel = [&hash](int i) { return int(static_cast<unsigned char>(hash.at(i))); };
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int band = (x * 4 / std::max(1, width) + y * 4 / std::max(1, height)) % 4;
            line[x] = qRgb((channel(band) + x) & 0xff, (channel(band + 4) + y) & 0xff, channel(band + 8));
        }
    }
    return image;
}

QByteArray DirectoryFixtures::jpeg(const QString &seed, int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image(seed, width, height).save(&buffer, "JPEG", 80);
    return bytes;
}

QByteArray DirectoryFixtures::png(const QString &seed, int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image(seed, width, height).save(&buffer, "PNG");
    return bytes;
}
