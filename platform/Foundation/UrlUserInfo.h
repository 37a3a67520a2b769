#pragma once

#include <QString>
#include <QStringView>

// The user information ("name:password@") of addresses as typed, for keeping it out of logs, shared
// texts and stored addresses. A URL parser ends the authority at the first "/", "?" or "#"; a typed
// password may hold those and blanks too, even begin with them. So the user information ends at the
// last "@" of that authority, and when the authority has none and is no host (with an optional port),
// at the first later "@" that a host follows. A bare name with a port ("admin:1234/x@cam/...") reads
// as a user and password when a path follows that host.
class UrlUserInfo final {
public:
    UrlUserInfo() = delete;

    struct Parts {
        QString address; // without the user information and its "@"
        QString user;     // percent escapes decoded
        QString password;
        bool found = false;
    };

    // The index of the "@" that ends the user information of the address whose authority (what
    // follows "scheme://") starts at authorityStart, or -1 when it has none.
    static qsizetype userInfoEnd(QStringView text, qsizetype authorityStart);
    // Every "scheme://" address in the text with its user information replaced by "***".
    static QString redacted(const QString &text);
    // The text as it may be shown or logged: redacted(), and where an address with user information
    // hides behind percent escapes (a link's "?url=http%3A%2F%2Fu%3Apw%40h"), the text decoded and
    // redacted. Unchanged when it carries none.
    static QString redactedLink(const QString &text);
    // The address (the text is one) without its user information.
    static QString stripped(const QString &address);
    static Parts split(const QString &address);

private:
    // What the text after "scheme://" up to the first "/", "?", "#" or blank is, when it holds no "@".
    enum class Reading { Host, UserInfo, HostOrUserInfo };
    static Reading readingOfHead(QStringView rest);
    static qsizetype authorityStart(QStringView address);
    static bool isHostAndPort(QStringView text);
};
