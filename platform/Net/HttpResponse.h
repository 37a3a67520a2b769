#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "Net/HttpRequest.h"

enum class HttpError {
    None,               // an HTTP answer arrived, whatever its status
    Timeout,            // nothing arrived for the request's inactivity time, or the whole answer
                        // did not within its deadline
    Network,            // no complete answer: connection, TLS, redirect or protocol failure
    UnsupportedScheme,  // not http or https; nothing was sent
    Cancelled,
    TooLarge,           // the body passed the request's maximum size
};

// The outcome of one request, delivered once.
struct HttpResponse final {
    QUrl url; // the address finally answered, after redirects
    int statusCode = 0; // 0 without an answer
    HttpHeaderList headers;
    QByteArray body;
    HttpError error = HttpError::None;
    QString errorText;

    bool hasAnswer() const { return error == HttpError::None; }
    // Case-insensitive; several fields of one name are joined with ", ".
    QByteArray header(QByteArrayView name) const;
    QVariantMap headerFields() const;
    // The Content-Type without its parameters, in lower case ("image/jpeg"); empty without one.
    QString mimeType() const;
};
