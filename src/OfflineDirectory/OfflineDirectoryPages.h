#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "Net/LoopbackHttpServer.h"
#include "OfflineDirectory.h"

// The plain HTML pages the offline directory serves to look at in the program's browser: a page per
// webcam under "/page/webcam/<id>", articles under "/article/<name>" and forecasts under
// "/cgi-bin/findweather/getForecast?query=<place>". They link to one another and, once each, to
// kOffListPath on the host "localhost", which is on no list of allowed hosts and still on this
// machine.
class OfflineDirectoryPages final {
public:
    static inline const QString kWebcamPagePrefix = QStringLiteral("/page/webcam/");
    static inline const QString kArticlePrefix = QStringLiteral("/article/");
    static inline const QString kForecastPath = QStringLiteral("/cgi-bin/findweather/getForecast");
    static inline const QString kOffListPath = QStringLiteral("/elsewhere");

    OfflineDirectoryPages() = delete;

    // The page for the request; nullopt when it asks for none of these pages. base is the server's
    // "http://127.0.0.1:<port>".
    static std::optional<LoopbackHttpServer::Route> answer(const LoopbackHttpServer::Request &request,
                                                           const QString &base,
                                                           const QList<OfflineDirectory::Camera> &cameras);
    // The off-list address for the server at base.
    static QString offListAddress(const QString &base);
};
