#include "UrlUserInfo.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

bool endsHost(QChar c)
{
    return c == u'/' || c == u'?' || c == u'#' || c == u'\\' || c.isSpace();
}

bool isSchemeStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool UrlUserInfo::isHostAndPort(QStringView text)
{
    qsizetype hostEnd = text.size();
    if (text.startsWith(u'[')) {
        hostEnd = text.indexOf(u']');
        if (hostEnd < 0)
            return false;
        ++hostEnd;
    } else {
        hostEnd = text.indexOf(u':');
        if (hostEnd < 0)
            hostEnd = text.size();
        for (const QChar c : text.first(hostEnd)) {
            const bool allowed = c.isLetterOrNumber() || QStringView(u"-._~%!$&'()*+,;=").contains(c);
            if (!allowed)
                return false;
        }
    }
    if (hostEnd == 0)
        return false;
    const QStringView rest = text.sliced(hostEnd);
    if (rest.isEmpty())
        return true;
    if (rest.front() != u':')
        return false;
    for (const QChar c : rest.sliced(1)) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

qsizetype UrlUserInfo::userInfoEnd(QStringView text, qsizetype authorityStart)
{
    const auto hostEndFrom = [text](qsizetype from) {
        qsizetype end = from;
        while (end < text.size() && !endsHost(text.at(end)))
            ++end;
        return end;
    };
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < text.size() && !QStringView(u"/?#").contains(text.at(authorityEnd)))
        ++authorityEnd;
    const QStringView authority = text.sliced(authorityStart, authorityEnd - authorityStart);
    const qsizetype lastAt = authority.lastIndexOf(u'@');
    // Without an "@" before the first "/", "?" or "#", a password may hold one of those.
    const Reading reading = lastAt < 0 ? readingOfHead(text.sliced(authorityStart)) : Reading::UserInfo;
    if (reading == Reading::Host)
        return -1;
    for (qsizetype at = text.indexOf(u'@', lastAt < 0 ? authorityStart : authorityStart + lastAt); at >= 0;
         at = text.indexOf(u'@', at + 1)) {
        const qsizetype hostEnd = hostEndFrom(at + 1);
        if (!isHostAndPort(text.sliced(at + 1, hostEnd - at - 1)))
            continue;
        // A name with a port ahead is taken for a login only where a path follows the later host.
        if (reading == Reading::HostOrUserInfo
            && (hostEnd >= text.size() || !QStringView(u"/?#").contains(text.at(hostEnd))))
            continue;
        return at;
    }
    return -1;
}

UrlUserInfo::Reading UrlUserInfo::readingOfHead(QStringView rest)
{
    qsizetype end = 0;
    while (end < rest.size() && !QStringView(u"/?#").contains(rest.at(end)) && !rest.at(end).isSpace())
        ++end;
    const QStringView head = rest.first(end);
    if (!isHostAndPort(head))
        return Reading::UserInfo;
    if (head.startsWith(u'['))
        return Reading::Host;
    const qsizetype colon = head.indexOf(u':');
    if (colon < 0)
        return Reading::Host;
    // "name:" is a name and a password that starts with "/", "?" or "#".
    if (colon == head.size() - 1)
        return Reading::UserInfo;
    // A dotted name (or address) with a port is a host; a bare name with digits may also be a user
    // whose password begins with digits and then "/", "?" or "#".
    return head.first(colon).contains(u'.') ? Reading::Host : Reading::HostOrUserInfo;
}

QString UrlUserInfo::redacted(const QString &text)
{
    // One per thread: matching with a shared expression is not documented as thread-safe.
    thread_local const QRegularExpression scheme(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://"));
    QString result;
    qsizetype copied = 0;
    for (auto matches = scheme.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        // A scheme inside user information already replaced.
        if (match.capturedStart() < copied)
            continue;
        const qsizetype at = userInfoEnd(text, match.capturedEnd());
        if (at < 0)
            continue;
        result += QStringView(text).sliced(copied, match.capturedEnd() - copied);
        result += QStringLiteral("***");
        copied = at;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).sliced(copied);
    return result;
}

QString UrlUserInfo::redactedLink(const QString &text)
{
    // Each level of escapes may hide another; a link is never escaped more often than this.
    constexpr int kLevels = 4;
    // A link without an authority of its own ("dederu://?id=...") carries its addresses in the
    // rest, which would otherwise read as a user information ending at their "@".
    const auto redactedOnce = [](const QString &link) {
        const qsizetype start = authorityStart(link);
        if (start > 0 && start < link.size() && QStringView(u"?#/").contains(link.at(start)))
            return link.left(start) + redacted(link.mid(start));
        return redacted(link);
    };
    QString current = text;
    for (int level = 0; level <= kLevels; ++level) {
        const QString shown = redactedOnce(current);
        if (shown != current)
            return shown;
        const QString decoded = QUrl::fromPercentEncoding(current.toUtf8());
        if (decoded == current)
            break;
        current = decoded;
    }
    return text;
}

qsizetype UrlUserInfo::authorityStart(QStringView address)
{
    const qsizetype separator = address.indexOf(u"://");
    if (separator <= 0 || !isSchemeStart(address.front()))
        return -1;
    for (const QChar c : address.first(separator)) {
        if (!isSchemeStart(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return -1;
    }
    return separator + 3;
}

QString UrlUserInfo::stripped(const QString &address)
{
    return split(address).address;
}

UrlUserInfo::Parts UrlUserInfo::split(const QString &address)
{
    Parts parts;
    parts.address = address;
    // User information ends at an "@"; nearly every address has none, and is passed at once.
    if (!address.contains(u'@'))
        return parts;
    const qsizetype start = authorityStart(address);
    const qsizetype at = start < 0 ? -1 : userInfoEnd(address, start);
    if (at < 0)
        return parts;
    const QString userInfo = address.mid(start, at - start);
    const qsizetype colon = userInfo.indexOf(u':');
    const auto decoded = [](const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
    parts.user = decoded(colon < 0 ? userInfo : userInfo.left(colon));
    parts.password = colon < 0 ? QString() : decoded(userInfo.mid(colon + 1));
    parts.address = address.left(start) + address.mid(at + 1);
    parts.found = true;
    return parts;
}
