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

// The bound of the request that ended it, if one did.
enum class HttpLimit {
    None,
    Silence,  // the inactivity time-out (timeoutMs)
    Deadline, // the whole answer's time (deadlineMs)
    Size,     // the body's size, counted as decoded (maxBodySize)
};

// Why a request gave nothing to use, in the words a person is told.
enum class HttpFailure {
    None,        // a usable answer: a status of 200 to 399 and a body
    Unreachable, // no connection: refused, no such host, no network
    NoAnswer,    // connected, but no whole answer within the silence bound or the deadline
    BadAnswer,   // an answer, but an error status, an empty or too large body, or one broken off
};

// The outcome of one request, delivered once.
struct HttpResponse final {
    QUrl url; // the address finally answered, after redirects
    int statusCode = 0; // 0 without an answer
    HttpHeaderList headers;
    QByteArray body;
    HttpError error = HttpError::None;
    QString errorText;
    HttpLimit limit = HttpLimit::None;

    bool hasAnswer() const { return error == HttpError::None; }
    HttpFailure failure() const;
    // Case-insensitive; several fields of one name are joined with ", ".
    QByteArray header(QByteArrayView name) const;
    QVariantMap headerFields() const;
    // The Content-Type without its parameters, in lower case ("image/jpeg"); empty without one.
    QString mimeType() const;
};
