#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "Services/SocialLoginDelegate.h"
#include "Services/SocialRequestDelegate.h"

class FBFeedPostDelegate;

// One post to the social network and its publishing, the login it may need first included. A post
// lives until it told its poster how it ended, then goes; it sends at most one request.
class FBFeedPost final : public QObject, public SocialLoginDelegate, public SocialRequestDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FBFeedPost)

public:
    enum PostType { Status = 0, Photo = 1, Link = 2 };

    static FBFeedPost *initWithPostMessage(const QString &message);
    static FBFeedPost *initWithPhoto(const QImage &image, const QString &caption);
    static FBFeedPost *initWithLinkPath(const QString &url, const QString &caption);

    // The poster must be a QObject: once it is gone, it hears nothing.
    void publishPostWithDelegate(FBFeedPostDelegate *delegate);

    QString url() const { return m_url; }
    QString message() const { return m_message; }
    QString caption() const { return m_caption; }
    QImage image() const { return m_image; }
    int postType() const { return m_postType; }
    FBFeedPostDelegate *delegate() const;

    // Not sent yet and not ended: the login it needs goes on.
    bool isWaitingForLogin() const { return !m_sent && !m_ended; }
    // Ends the login this post waits for as cancelled; the poster hears cancelLogin.
    void abandonLogin();

    QString graphPath() const;
    QVariantMap parameters() const;

    void socialDidLogIn() override;
    void socialDidNotLogIn(bool cancelled) override;
    void socialDidExtendToken(const QString &accessToken, const QDateTime &expirationDate) override;
    void socialDidLogOut() override;
    void socialSessionInvalidated() override;
    void socialRequestDidLoad(const QVariant &result) override;
    void socialRequestDidFail(int statusCode, const QString &error) override;

    ~FBFeedPost() override;

private:
    explicit FBFeedPost(int postType);

    void loginEnded();
    void end();

    QString m_url;
    QString m_message;
    QString m_caption;
    QImage m_image;
    int m_postType = Status;
    FBFeedPostDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_sent = false;
    bool m_ended = false;
};
