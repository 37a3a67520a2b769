/*
 * Turns the program's offline directory into test data: it copies the cameras, marks those whose
 * id will be spoilt and rewrites members of chosen webcam objects. The choice depends on
 * Camera::index alone, and makeCameras(), quirk() and withQuirk() each hold their own list of
 * indexes, so a change to one list has to be carried to the others. Objects, ids, places and the
 * answer's envelope come from OfflineDirectory; an answer made from cameras sends each one through
 * webcamObject() and so through withQuirk().
 */
#include "DirectoryFixtures.h"

namespace {

QString address(const QString &base, const QString &path)
{
    return base + path;
}

QList<DirectoryFixtures::Camera> makeCameras()
{
    QList<DirectoryFixtures::Camera> cameras = OfflineDirectory::cameras();
    // The five indexes are those whose withQuirk() case removes or replaces "webcamid". They lie
    // above 100 because kValidPrefix promises usable ids for the first webcams.
    for (DirectoryFixtures::Camera &camera : cameras)
        camera.usableId = !QList<int>{101, 103, 107, 109, 113}.contains(camera.index);
    return cameras;
}

} // namespace

const QList<DirectoryFixtures::Camera> &DirectoryFixtures::cameras()
{
    // Built on the first call, once even if threads arrive together, so the reference handed out
    // stays the same list.
    static const QList<Camera> all = makeCameras();
    return all;
}

QString DirectoryFixtures::webcamId(int index)
{
    return OfflineDirectory::webcamId(index);
}

// A label for messages and checks; it changes nothing itself, so each case has to describe what
// the same case of withQuirk() does.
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
    return withQuirk(OfflineDirectory::webcamObject(camera, base), camera, base);
}

// The object comes by value, so the caller's copy stays well-formed. Indexes without a case come
// back unchanged.
QJsonObject DirectoryFixtures::withQuirk(QJsonObject webcam, const Camera &camera, const QString &base)
{
    const int i = camera.index;
    switch (i) {
    case 7: webcam.insert(QStringLiteral("title"), QJsonValue::Null); break;
    case 13:
        // Four decimals are kept, so 47.5 becomes the text "47.5000".
        webcam.insert(QStringLiteral("lat"), QString::number(camera.latitude, 'f', 4));
        webcam.insert(QStringLiteral("lng"), QString::number(camera.longitude, 'f', 4));
        break;
    // Only this member goes; "lat" is not touched here.
    case 17: webcam.remove(QStringLiteral("latitude")); break;
    case 19: webcam.insert(QStringLiteral("view_count"), QString::number(camera.views)); break;
    case 23: webcam.insert(QStringLiteral("country"), QStringLiteral("QQ")); break;
    case 29: webcam.insert(QStringLiteral("city"), QJsonValue::Null); break;
    case 31: webcam.insert(QStringLiteral("image_url"), QStringLiteral("ftp://127.0.0.1/%1.jpg").arg(camera.id)); break;
    case 37: webcam.insert(QStringLiteral("rating_avg"), QStringLiteral("4.5")); break;
    case 41: webcam.insert(QStringLiteral("timelapse"), QStringLiteral("yes")); break;
    // Copied unchanged into a request, this value would end the Referer line and begin a header of
    // its own.
    case 44: webcam.insert(QStringLiteral("direct_referer"), QStringLiteral("http://127.0.0.1/\r\nX-Injected: 1")); break;
    // Format 'f' without decimals keeps plain digits: 1300000000 gives "1300000000", where the
    // default format would give "1.3e+09".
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
    // Begins with digits, so a reader that stops at the first other character would take it for
    // 12345.
    case 107: webcam.insert(QStringLiteral("webcamid"), QStringLiteral("12345abcde")); break;
    case 109: webcam.insert(QStringLiteral("webcamid"), QJsonValue::Null); break;
    // Number parsers commonly accept a leading plus, so a successful conversion does not prove
    // that the id is digits alone.
    case 113: webcam.insert(QStringLiteral("webcamid"), QStringLiteral("+") + camera.id); break;
    default: break;
    }
    return webcam;
}

QByteArray DirectoryFixtures::answer(const QJsonArray &webcams, qint64 count)
{
    return OfflineDirectory::answer(webcams, count);
}

QByteArray DirectoryFixtures::answer(const QList<Camera> &cameras, qint64 count, const QString &base)
{
    QJsonArray webcams;
    for (const Camera &camera : cameras)
        webcams.append(webcamObject(camera, base));
    // The count is passed on as given and not taken from the list, so one page can report the size
    // of a longer result.
    return answer(webcams, count);
}

const QList<DirectoryFixtures::Place> &DirectoryFixtures::places()
{
    return OfflineDirectory::places();
}

QJsonObject DirectoryFixtures::placeObject(const Place &place)
{
    return OfflineDirectory::placeObject(place);
}
