/*
 * Fills HTML templates as strings. answer() decodes the path and picks a builder by its prefix;
 * the builder makes a body from the link helpers and hands it to page(), which adds the shared
 * frame and the off-list link. Nothing is kept between requests: the webcams come in as a
 * parameter, and each link carries the id or name that the next request brings back.
 */
#include "OfflineDirectoryPages.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

using Camera = OfflineDirectory::Camera;
using Route = LoopbackHttpServer::Route;

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Encodes a slash too, so a name such as "A/B" travels as "A%2FB" in a link, and answer() turns it
// back.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The title is escaped here, but the body goes in as it is, so callers must escape the text they
// put in it. All values go into one arg() call, which fills the places in a single pass: a "%1" or
// "%20" inside a title or body is not taken for a place of the template.
Route page(const QString &title, const QString &body, const QString &base)
{
    const QString html =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title>"
                       "<style>body{font-family:sans-serif;margin:12px}h1{font-size:1.3em}"
                       "img{max-width:100%}li{margin:6px 0}</style></head>\n<body><h1>%1</h1>\n%2\n"
                       "<p><a id=\"elsewhere\" href=\"%3\">A site off the list</a></p>\n</body></html>\n")
            .arg(escaped(title), body, OfflineDirectoryPages::offListAddress(base));
    Route route;
    route.body = html.toUtf8();
    route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return route;
}

QString webcamLink(const Camera &camera)
{
    return QStringLiteral("<a href=\"%1%2\">%3</a>")
        .arg(OfflineDirectoryPages::kWebcamPagePrefix, encoded(camera.id), escaped(camera.title));
}

QString articleLink(const QString &name)
{
    return QStringLiteral("<a id=\"article\" href=\"%1%2\">About %3</a>")
        .arg(OfflineDirectoryPages::kArticlePrefix, encoded(name), escaped(name));
}

QString forecastLink(const QString &place)
{
    return QStringLiteral("<a id=\"forecast\" href=\"%1?query=%2\">Forecast for %3</a>")
        .arg(OfflineDirectoryPages::kForecastPath, encoded(place), escaped(place));
}

// A few other webcams, the same ones for the same page.
QString otherWebcams(const QList<Camera> &cameras, qsizetype from)
{
    QString list = QStringLiteral("<ul>");
    // The step stays below the list's size, so the page's own webcam is not offered again and a
    // lone webcam gives an empty list. The remainder wraps round at the end: after index 8 of 10
    // webcams come 9, 0 and 1.
    for (qsizetype step = 1; step <= 3 && step < cameras.size(); ++step)
        list +=
            QStringLiteral("<li>") + webcamLink(cameras.at((from + step) % cameras.size())) + QStringLiteral("</li>");
    return list + QStringLiteral("</ul>");
}

Route webcamPage(const QString &id, const QString &base, const QList<Camera> &cameras)
{
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        const Camera &camera = cameras.at(i);
        if (camera.id != id)
            continue;
        const QString body =
            QStringLiteral("<p><img src=\"/webcam/%1.jpg\" alt=\"\"></p>\n<p>%2, %3 &middot; %4 views</p>\n"
                           "<ul><li>%5</li><li>%6</li></ul>\n<h2>More webcams</h2>%7")
                .arg(encoded(camera.id), escaped(camera.city), escaped(camera.country), QString::number(camera.views),
                     articleLink(camera.city), forecastLink(camera.city), otherWebcams(cameras, i));
        return page(camera.title, body, base);
    }
    return Route::text("Not Found", 404);
}

// Answers for whatever name is asked, with an empty webcam list when no webcam's city equals it
// exactly, capitals included.
Route articlePage(const QString &name, const QString &base, const QList<Camera> &cameras)
{
    QString webcams = QStringLiteral("<ul>");
    for (const Camera &camera : cameras) {
        if (camera.city == name)
            webcams += QStringLiteral("<li>") + webcamLink(camera) + QStringLiteral("</li>");
    }
    webcams += QStringLiteral("</ul>");
    const QString body = QStringLiteral("<p>%1 is a town of the offline directory, kept on this machine.</p>\n"
                                        "<p>%2</p>\n<h2>Webcams</h2>%3")
                             .arg(escaped(name), forecastLink(name), webcams);
    return page(name, body, base);
}

Route forecastPage(const QString &place, const QString &base)
{
    static const QStringList days{QStringLiteral("Today"), QStringLiteral("Tomorrow"), QStringLiteral("The day after")};
    static const QStringList skies{QStringLiteral("Sunny"), QStringLiteral("Clouds"), QStringLiteral("Showers")};
    // The seed of 0 to 6 shifts both sky and temperature: with 4 the days read Clouds 16, Showers
    // 17 and Sunny 18 degrees.
    const int seed = int(qHash(place) % 7);
    QString table = QStringLiteral("<table>");
    for (int day = 0; day < days.size(); ++day) {
        table += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3 &deg;C</td></tr>")
                     .arg(days.at(day), skies.at((seed + day) % skies.size()), QString::number(12 + seed + day));
    }
    table += QStringLiteral("</table>");
    return page(QStringLiteral("Forecast for %1").arg(place),
                table + QStringLiteral("\n<p>%1</p>").arg(articleLink(place)), base);
}

} // namespace

QString OfflineDirectoryPages::offListAddress(const QString &base)
{
    // Only host and path are replaced, so the scheme and port of the base stay.
    QUrl url(base);
    url.setHost(QStringLiteral("localhost"));
    url.setPath(kOffListPath);
    return url.toString();
}

std::optional<LoopbackHttpServer::Route> OfflineDirectoryPages::answer(const LoopbackHttpServer::Request &request,
                                                                       const QString &base,
                                                                       const QList<Camera> &cameras)
{
    // Decoded before the prefixes are cut off, so the builders get plain ids and names that they
    // can compare with the catalogue.
    const QString path = QUrl::fromPercentEncoding(request.path.toUtf8());
    if (path.startsWith(kWebcamPagePrefix))
        return webcamPage(path.mid(kWebcamPagePrefix.size()), base, cameras);
    if (path.startsWith(kArticlePrefix))
        return articlePage(path.mid(kArticlePrefix.size()), base, cameras);
    if (path == kForecastPath) {
        const QString place = QUrlQuery(request.query).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
        return forecastPage(place.isEmpty() ? QStringLiteral("nowhere") : place, base);
    }
    return std::nullopt;
}
