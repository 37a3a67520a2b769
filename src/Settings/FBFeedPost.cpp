/*
 * Carries one post through login, request and answer. publishPostWithDelegate sends at once when
 * the wrapper is logged in; otherwise it starts a login with this post as login delegate, and
 * socialDidLogIn calls it again. m_sent and m_ended only ever go from false to true and decide
 * which callbacks still count. The loaded, failed and cancelled paths tell the poster first and
 * then call end().
 */
#include "FBFeedPost.h"

#include "App/LocationsAppDelegate.h"
#include "Settings/FBFeedPostDelegate.h"
#include "Settings/FBRequestWrapper.h"

// The shared wrapper is the parent, so a post that never ends is deleted together with it.
FBFeedPost::FBFeedPost(int postType) : QObject(FBRequestWrapper::defaultManager()), m_postType(postType) {}

FBFeedPost::~FBFeedPost()
{
    // The cast holds because the constructor sets this parent, and the wrapper deletes its posts
    // in its own destructor while it is still whole. Only a post that is the current login
    // delegate resets it, so another post's login goes on.
    auto *wrapper = static_cast<FBRequestWrapper *>(parent());
    if (wrapper && wrapper->facebook() && wrapper->facebook()->loginDelegate() == this)
        wrapper->resetDelegate();
}

FBFeedPost *FBFeedPost::initWithPostMessage(const QString &message)
{
    auto *post = new FBFeedPost(Status);
    post->m_message = message;
    return post;
}

FBFeedPost *FBFeedPost::initWithPhoto(const QImage &image, const QString &caption)
{
    auto *post = new FBFeedPost(Photo);
    post->m_image = image;
    post->m_caption = caption;
    return post;
}

FBFeedPost *FBFeedPost::initWithLinkPath(const QString &url, const QString &caption)
{
    auto *post = new FBFeedPost(Link);
    post->m_url = url;
    post->m_caption = caption;
    return post;
}

FBFeedPostDelegate *FBFeedPost::delegate() const
{
    // m_delegate is a plain pointer that would dangle; the QPointer beside it turns null when the
    // poster is destroyed and so tells whether it may be used.
    return m_delegateObject ? m_delegate : nullptr;
}

QString FBFeedPost::graphPath() const
{
    return m_postType == Photo ? QStringLiteral("me/photos") : QStringLiteral("me/feed");
}

QVariantMap FBFeedPost::parameters() const
{
    switch (m_postType) {
    case Photo:
        return {{QStringLiteral("source"), QVariant::fromValue(m_image)}, {QStringLiteral("message"), m_caption}};
    case Link:
        return {{QStringLiteral("type"), QStringLiteral("link")},
                {QStringLiteral("link"), m_url},
                {QStringLiteral("description"), m_caption}};
    default:
        return {{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("message"), m_message}};
    }
}

void FBFeedPost::publishPostWithDelegate(FBFeedPostDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    // A repeated call on a sent or ended post changes only who hears the outcome.
    if (m_sent || m_ended)
        return;
    FBRequestWrapper *wrapper = FBRequestWrapper::defaultManager();
    if (!wrapper->isLoggedIn()) {
        // With a stored token the wrapper is logged in when this returns, and the post goes out in
        // the same call.
        wrapper->FBSessionBegin(this);
        // The login goes on; its end runs this again.
        if (!wrapper->isLoggedIn())
            return;
    }
    // Set before the request, so that a login ending during the call no longer counts this post as
    // unsent and reports it cancelled.
    m_sent = true;
    wrapper->sendFBRequestWithGraphPath(graphPath(), parameters(), this);
}

void FBFeedPost::socialDidLogIn()
{
    // Has to come first: publishing asks the wrapper whether it is logged in and would otherwise
    // begin another login.
    FBRequestWrapper::defaultManager()->setIsLoggedIn(true);
    publishPostWithDelegate(m_delegate);
}

void FBFeedPost::loginEnded()
{
    FBRequestWrapper::defaultManager()->setIsLoggedIn(false);
    // A post that already ended tells nobody again; an unsent one ends here.
    if (m_ended || m_sent)
        return;
    // Without a poster nobody else would take down the waiting box, so it is removed here.
    if (FBFeedPostDelegate *poster = delegate())
        poster->cancelLogin();
    else if (LocationsAppDelegate *app = LocationsAppDelegate::sharedDelegate())
        app->removeHUD();
    end();
}

void FBFeedPost::abandonLogin()
{
    if (!isWaitingForLogin())
        return;
    SocialClient *client = FBRequestWrapper::defaultManager()->facebook();
    // Cancels the client's login only if it is this post's own; otherwise there is nothing to stop
    // and the post just ends.
    if (client && client->isAuthorizing() && client->loginDelegate() == this)
        client->cancelAuthorization();
    else
        loginEnded();
}

void FBFeedPost::socialDidNotLogIn(bool)
{
    loginEnded();
}

void FBFeedPost::socialDidExtendToken(const QString &accessToken, const QDateTime &expirationDate)
{
    FBRequestWrapper::defaultManager()->FBExtendSessionWithToken(accessToken, expirationDate);
}

void FBFeedPost::socialDidLogOut()
{
    loginEnded();
    FBRequestWrapper::defaultManager()->FBLogout();
}

void FBFeedPost::socialSessionInvalidated()
{
    socialDidLogOut();
}

void FBFeedPost::socialRequestDidLoad(const QVariant &)
{
    if (m_ended)
        return;
    if (FBFeedPostDelegate *poster = delegate())
        poster->finishedPublishingPost(this);
    end();
}

void FBFeedPost::socialRequestDidFail(int, const QString &)
{
    if (m_ended)
        return;
    if (FBFeedPostDelegate *poster = delegate())
        poster->failedToPublishPost(this);
    end();
}

// Uses deleteLater because the poster and the client may still be in a call with this post. Until
// it is gone, m_ended turns late answers away.
void FBFeedPost::end()
{
    m_ended = true;
    deleteLater();
}
