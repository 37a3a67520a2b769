#pragma once

#include <QDateTime>
#include <QString>

// What a SocialClient tells about its login. Every call comes on the client's thread.
class SocialLoginDelegate {
public:
    virtual ~SocialLoginDelegate() = default;

    virtual void socialDidLogIn() = 0;
    // The person refused, the page failed, or the token could not be had.
    virtual void socialDidNotLogIn(bool cancelled) = 0;
    virtual void socialDidExtendToken(const QString &accessToken, const QDateTime &expirationDate) = 0;
    virtual void socialDidLogOut() = 0;
    // The service no longer takes the token it was given.
    virtual void socialSessionInvalidated() = 0;
};
