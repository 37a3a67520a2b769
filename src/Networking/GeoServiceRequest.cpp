/*
 * Builds geo service addresses, keeps one request running at a time and sorts its answer into an
 * Outcome. address puts the query together, and positionParts and preferredLanguage yield texts
 * that fit its parameters. send passes the body through answerObject and unreadableAnswerText.
 * Each send or cancel moves m_generation on, and an answer that carries an older number is dropped
 * without calling the completion.
 */
#include "GeoServiceRequest.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include "DataModel/Configuration.h"
#include "DataModel/StringHelpers.h"
#include "DataModel/WebcamElement.h"

GeoServiceRequest::GeoServiceRequest(QObject *parent) : QObject(parent) {}

GeoServiceRequest::~GeoServiceRequest()
{
    cancel();
}

QUrl GeoServiceRequest::address(const QString &method, const QString &latitude, const QString &longitude,
                                const QString &language, const QList<QPair<QString, QString>> &extra)
{
    QList<QPair<QString, QString>> pairs{{QStringLiteral("lat"), latitude}, {QStringLiteral("lng"), longitude}};
    pairs += extra;
    pairs += {{QStringLiteral("lang"), language},
              {QStringLiteral("token"), Configuration::stringForKey(Configuration::kGeoServiceToken)},
              {QStringLiteral("username"), Configuration::stringForKey(Configuration::kGeoServiceAccount)}};
    QStringList query;
    // Values are encoded but keys go in as they are, so the keys in extra must already fit a
    // query.
    for (const auto &[key, value] : pairs)
        query << key + QLatin1Char('=') + StringHelpers::URLEncodedString(value);
    // Strict mode repairs nothing: a malformed base address gives an invalid URL.
    return QUrl(Configuration::stringForKey(Configuration::kGeoServiceBaseURL) + StringHelpers::URLEncodedString(method)
                    + QLatin1Char('?') + query.join(QLatin1Char('&')),
                QUrl::StrictMode);
}

QPair<QString, QString> GeoServiceRequest::positionParts(const QString &position)
{
    // Positions come from directory answers and imported links: only a real one goes out.
    if (!WebcamElement::geoPointFromText(position))
        return {QString(QLatin1String("")), QString(QLatin1String(""))};
    // Rests on the check above: a text without a space would have no second part to take.
    const QStringList parts = position.split(QLatin1Char(' '));
    return {parts.at(0), parts.at(1)};
}

namespace {

QString &languageOverride()
{
    static QString language;
    return language;
}

} // namespace

QString GeoServiceRequest::preferredLanguage()
{
    // An empty override counts as none, so overriding with an empty text brings the system's
    // language back.
    if (!languageOverride().isEmpty())
        return languageOverride();
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? QStringLiteral("en") : preferredLanguage(system.uiLanguages());
}

void GeoServiceRequest::overridePreferredLanguage(const QString &language)
{
    languageOverride() = language;
}

// The first entry is taken whole, region included: "de-CH", "de" gives "de-CH".
QString GeoServiceRequest::preferredLanguage(const QStringList &uiLanguages)
{
    if (uiLanguages.isEmpty() || uiLanguages.first().isEmpty() || uiLanguages.first() == QLatin1String("C"))
        return QStringLiteral("en");
    return uiLanguages.first();
}

std::optional<QJsonObject> GeoServiceRequest::answerObject(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject() || document.object().isEmpty())
        return std::nullopt;
    return document.object();
}

// An empty result means there is no read error to tell. {} with status 200 gives none, but [] with
// 200 or an empty body with 500 gives the text. An object with entries passes at any status, even
// 404.
QString GeoServiceRequest::unreadableAnswerText(int statusCode, const QByteArray &body)
{
    if ((statusCode >= 300 && statusCode < 400) || answerObject(body))
        return {};
    // Nothing, or an object without entries, is the service's way of finding nothing.
    if (statusCode < 400 && (body.isEmpty() || QJsonDocument::fromJson(body).isObject()))
        return {};
    return QStringLiteral("The service's answer could not be read (HTTP %1).").arg(statusCode);
}

void GeoServiceRequest::send(const QUrl &address, Completion completion)
{
    cancel();
    HttpRequest request(address);
    request.timeoutMs = kTimeoutMs;
    request.deadlineMs = s_deadlineMs;
    request.maxBodySize = kMaxAnswerBytes;
    request.followsRedirects = false;
    // cancel has moved the counter as well: from 4 it goes to 5 there and to 6 here, so an earlier
    // request that holds 4 no longer matches.
    const quint64 generation = ++m_generation;
    m_handle = HttpClient::shared().get(
        request,
        [this, generation, completion = std::move(completion)](const HttpResponse &response) {
            // A replaced or cancelled request ends silently, so whoever cancels must not wait for
            // the completion.
            if (generation != m_generation || response.error == HttpError::Cancelled)
                return;
            Outcome outcome;
            if (response.hasAnswer()) {
                outcome.answer = answerObject(response.body);
                outcome.errorText = unreadableAnswerText(response.statusCode, response.body);
                // Judged by the text alone, so an outcome without an answer can still have failed
                // as false: nothing was found.
                outcome.failed = !outcome.errorText.isEmpty();
            } else {
                outcome.failed = true;
                outcome.errorText = response.error == HttpError::Timeout ? QStringLiteral("The request timed out.")
                                                                         : response.errorText;
            }
            completion(outcome);
        },
        this);
}

void GeoServiceRequest::cancel()
{
    // Moved before the handle is cancelled, so a callback that runs during the cancel is already
    // out of date.
    ++m_generation;
    m_handle.cancel();
}
