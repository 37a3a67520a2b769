/*
 * Derives the failure kind, header values and MIME type from the stored fields without changing
 * them. headerFields() and mimeType() both read through header(), so they share its
 * case-insensitive match and its joining.
 */
#include "HttpResponse.h"

HttpFailure HttpResponse::failure() const
{
    switch (error) {
    case HttpError::None:
        // The body counts too: a 204 with nothing in it is a BadAnswer here, although hasAnswer()
        // is true.
        return statusCode >= 200 && statusCode < 400 && !body.isEmpty() ? HttpFailure::None : HttpFailure::BadAnswer;
    case HttpError::TooLarge:
        return HttpFailure::BadAnswer;
    case HttpError::Timeout:
        return HttpFailure::NoAnswer;
    case HttpError::Network:
        // A connection that broke off after the answer's head did reach the server.
        return statusCode > 0 ? HttpFailure::BadAnswer : HttpFailure::Unreachable;
    case HttpError::UnsupportedScheme:
    case HttpError::Cancelled:
        break;
    }
    return HttpFailure::Unreachable;
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    QByteArray joined;
    bool found = false;
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The flag, not an empty joined, decides on the separator, so an empty first value still
        // counts: "" and "a" give ", a".
        if (found)
            joined += ", ";
        joined += value;
        found = true;
    }
    return joined;
}

QVariantMap HttpResponse::headerFields() const
{
    QVariantMap fields;
    for (const auto &pair : headers) {
        const QString name = QString::fromLatin1(pair.first);
        // The first occurrence already takes the joined values, so repeats are skipped.
        if (!fields.contains(name))
            fields.insert(name, QString::fromLatin1(header(pair.first)));
    }
    return fields;
}

QString HttpResponse::mimeType() const
{
    const QByteArray type = header("Content-Type");
    const qsizetype semicolon = type.indexOf(';');
    return QString::fromLatin1(semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower();
}
