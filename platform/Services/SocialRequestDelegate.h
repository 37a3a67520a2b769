#pragma once

#include <QString>
#include <QVariant>

// What a SocialClient tells about one request to the service. Every call comes on the client's
// thread, once per request.
class SocialRequestDelegate {
public:
    virtual ~SocialRequestDelegate() = default;

    // The service's answer, decoded when it is JSON.
    virtual void socialRequestDidLoad(const QVariant &result) = 0;
    virtual void socialRequestDidFail(int statusCode, const QString &error) = 0;
};
