#pragma once

#include <utility>

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

enum class HttpMethod {
    Get,
    Head, // the status and headers only, as a GET would answer them
    Post, // sends the body with its content type; a redirect is the answer, not followed
};

// What one request asks for. Credentials travel beside the address, never inside its text: the client
// answers the server's challenge with them.
struct HttpRequest final {
    HttpRequest() = default;
    explicit HttpRequest(QUrl address) : url(std::move(address)) {}

    QUrl url;
    HttpMethod method = HttpMethod::Get;
    int timeoutMs = 10000; // of inactivity; 0 or less waits for ever
    // For the whole answer from the moment it is sent, however steadily bytes come; 0 or less: none.
    int deadlineMs = 0;
    QString user;
    QString password;
    qint64 maxBodySize = 0; // 0 = no limit; a stream has no total size and ignores it
    // Off: a redirect is not followed; its own answer (status 3xx, its headers and body) is the answer.
    bool followsRedirects = true;
    // Off: a redirect to another scheme, host or port fails the request.
    bool followsRedirectsToOtherHosts = true;
    // What a POST sends; other methods send no body.
    QByteArray body;
    QByteArray contentType;

    // Refuses (returns false and keeps nothing) a name that is not an HTTP token, a value with
    // control characters (CR and LF included), and Accept-Encoding, which Qt sets itself so that
    // it can decode the body. An accepted name replaces an earlier one of any case.
    bool setHeader(const QByteArray &name, const QByteArray &value);
    const HttpHeaderList &headers() const { return m_headers; }
    QByteArray header(QByteArrayView name) const;

    static bool isAcceptableHeader(const QByteArray &name, const QByteArray &value);

    // The given credentials, or else those written in the address.
    QString credentialUser() const;
    QString credentialPassword() const;
    bool hasCredentials() const;

    // The address as it goes on the wire: without user info.
    QUrl networkUrl() const;
    QNetworkRequest networkRequest() const;

private:
    HttpHeaderList m_headers;
};
