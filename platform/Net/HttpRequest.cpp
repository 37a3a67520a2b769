#include "HttpRequest.h"

#include <algorithm>

namespace {

bool isTokenChar(char c)
{
    static constexpr QByteArrayView separators = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || separators.contains(c);
}

bool isControlChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

} // namespace

bool HttpRequest::isAcceptableHeader(const QByteArray &name, const QByteArray &value)
{
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar))
        return false;
    if (name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0)
        return false;
    return std::none_of(value.begin(), value.end(), isControlChar);
}

bool HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    if (!isAcceptableHeader(name, value))
        return false;
    m_headers.removeIf([&](const auto &pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
    m_headers.append({name, value});
    return true;
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : m_headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpRequest::credentialUser() const
{
    if (!user.isEmpty() || !password.isEmpty())
        return user;
    return url.userName(QUrl::FullyDecoded);
}

QString HttpRequest::credentialPassword() const
{
    if (!user.isEmpty() || !password.isEmpty())
        return password;
    return url.password(QUrl::FullyDecoded);
}

bool HttpRequest::hasCredentials() const
{
    return !credentialUser().isEmpty() || !credentialPassword().isEmpty();
}

QUrl HttpRequest::networkUrl() const
{
    QUrl address = url;
    address.setUserInfo({});
    return address;
}

QNetworkRequest HttpRequest::networkRequest() const
{
    QNetworkRequest request(networkUrl());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The transfer follows redirects itself, checking each target before it is contacted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : m_headers)
        request.setRawHeader(name, value);
    // The transfer counts the decoded bytes against the body's bound as they arrive. Qt's own guess
    // at a compressed bomb, by the ratio, would end a request whose bound allows it (or, at worst,
    // hand on a broken body as a whole one).
    if (maxBodySize > 0)
        request.setDecompressedSafetyCheckThreshold(-1);
    if (method == HttpMethod::Post) {
        // A body is sent once: repeating it to another address is not the sender's choice (the
        // transfer does not follow a POST's redirect).
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    return request;
}
