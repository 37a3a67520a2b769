/*
 * Offers the ways to share a webcam and carries out the one picked. The action sheet lists the
 * ways that can work at the moment, and its dismissal handler passes the webcam on to mail,
 * Facebook or Twitter, or signals the screen to save the image. Mail goes out directly when a
 * client is there, otherwise after an alert is confirmed. Sheet and alert share m_webcam, which
 * keeps the webcam alive until the user answers.
 */
#include "WebcamSharing.h"

#include <QBuffer>
#include <QImageWriter>

#include "DataModel/WebcamElement.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Bundle.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "Services/MailComposer.h"
#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/NavigationController.h"
#include "UI/ViewController.h"

namespace {

constexpr int kFullscreen = 1;
constexpr int kThumbnail = 0;
constexpr int kJpegQuality = 85;

// The buffer writes straight into data, which is returned encoded. JPEG has no alpha channel, so
// the picture is first converted to a format without one.
QByteArray jpeg(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    writer.write(image.convertToFormat(QImage::Format_RGB32));
    return data;
}

void logEvent(const QString &event)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(event);
}

} // namespace

WebcamSharing::WebcamSharing(ViewController *screen)
    : QObject(screen)
    , m_screen(screen)
{}

// The QPointers turn null when a panel has already been freed, and deleting null does nothing, so
// it does not matter which panels are left.
WebcamSharing::~WebcamSharing()
{
    delete m_actionSheet.data();
    delete m_mailAlert.data();
}

ActionSheet *WebcamSharing::showActionSheet(const std::shared_ptr<WebcamElement> &webcam, bool withSaveImage,
                                            QWidget *view, BarButtonItem *item)
{
    if (!webcam)
        return nullptr;
    // Only one sheet is tracked. An earlier one may still be waiting for its deleteLater; deleting
    // it here also removes that pending event.
    delete m_actionSheet.data();
    m_webcam = webcam;
    // Social posts only while something can post them; otherwise their buttons would do nothing.
    const bool pushed = m_screen && m_screen->navigationController();
    // actions and buttons must grow in step, because a tap is matched by position and not by the
    // enum's value. With Facebook unavailable and Twitter and saving offered, actions is Mail,
    // Twitter, SaveImage: the second button gives at = 1 and so ButtonTwitter, although that
    // constant is 2.
    QList<Button> actions{ButtonMail};
    QStringList buttons{Bundle::localizedString("PromoteWebcamViaEmail"_tk)};
    if (WebcamScreens::canMake(WebcamScreens::Kind::FacebookPost, webcam,
                               pushed ? WebcamScreens::Place::Pushed : WebcamScreens::Place::Presented)) {
        actions << ButtonFacebook;
        buttons << Bundle::localizedString("PromoteWebcamViaFacebook"_tk);
    }
    if (WebcamScreens::canMake(WebcamScreens::Kind::Tweet, webcam, WebcamScreens::Place::Presented)) {
        actions << ButtonTwitter;
        buttons << Bundle::localizedString("PromoteWebcamViaTwitter"_tk);
    }
    if (withSaveImage) {
        actions << ButtonSaveImage;
        buttons << Bundle::localizedString("SaveImageWebcamDetails"_tk);
    }
    auto *sheet = new ActionSheet(Bundle::localizedString("PromoteWebcamWebcamDetails"_tk),
                                  Bundle::localizedString("ButtonMapsNearbyCancel"_tk), QString(), buttons, this);
    m_actionSheet = sheet;
    connect(sheet, &ButtonPanel::didDismissWithButtonIndex, this, [this, sheet, actions](int index) {
        // The webcam is copied before the signal goes out, since a slot may open another sheet and
        // so replace m_webcam.
        const std::shared_ptr<WebcamElement> shared = m_webcam;
        const qsizetype at = index - sheet->firstOtherButtonIndex();
        // The sheet is still emitting its signal, so it is freed later; its button indexes can
        // still be read below.
        sheet->deleteLater();
        Q_EMIT actionSheetDismissed();
        // A dismissal without a button gives a negative index and ends here, as does cancel. The
        // range check on at keeps actions.at() within the list.
        if (index < 0 || index == sheet->cancelButtonIndex() || sheet->firstOtherButtonIndex() < 0 || at < 0
            || at >= actions.size())
            return;
        switch (actions.at(at)) {
        case ButtonMail:
            actionSendEmail(shared);
            break;
        case ButtonFacebook:
            // The stack is looked up again at the tap, so the choice between pushing and
            // presenting follows the screen's state now and not when the sheet opened.
            actionSendFacebook(shared, m_screen && m_screen->navigationController());
            break;
        case ButtonTwitter:
            actionSendTweet(shared);
            break;
        case ButtonSaveImage:
            Q_EMIT saveImageRequested();
            break;
        default:
            break;
        }
    });
    if (item)
        sheet->showFromBarButtonItem(item, true);
    else
        sheet->showInView(view);
    return sheet;
}

void WebcamSharing::dismissActionSheet()
{
    // Index -1 stands for no button: the dismissal handler announces that the sheet is gone and
    // returns before its switch.
    if (m_actionSheet && m_actionSheet->isVisible())
        m_actionSheet->dismissWithClickedButtonIndex(-1, true);
}

void WebcamSharing::actionSendEmail(const std::shared_ptr<WebcamElement> &webcam)
{
    if (!webcam)
        return;
    if (MailComposer::canSendMail()) {
        invokePromotion(webcam);
        return;
    }
    // Kept for the alert's answer, which arrives after this call has returned.
    m_webcam = webcam;
    delete m_mailAlert.data();
    auto *alert =
        new AlertView(Bundle::localizedString("PromoteWebcamWebcamDetails"_tk),
                      Bundle::localizedString("PromoteAlertWebcamDetails"_tk),
                      Bundle::localizedString("ButtonMapsNearbyCancel"_tk), {Bundle::localizedString("Ok"_tk)}, this);
    m_mailAlert = alert;
    connect(alert, &ButtonPanel::clickedButtonAtIndex, this, [this](int index) {
        // Only index 1, the Ok button, goes on to the mail; any other answer just closes the
        // alert.
        if (index == 1)
            invokePromotion(m_webcam);
    });
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
}

QImage WebcamSharing::cachedImage(const WebcamElement &webcam)
{
    ImageQueueController &queue = *ImageQueueController::sharedImageQueueController();
    // A webcam that needs no particular browser agent gets an invalid QVariant under that key; the
    // key itself is not left out.
    const QVariant browserAgent = webcam.browserAgentRequired() ? QVariant(*webcam.browserAgentRequired()) : QVariant();
    QImage image = queue.getImage({{QString::fromLatin1(ImageRequest::kBrowserAgent), browserAgent},
                                   {QString::fromLatin1(ImageRequest::kUrl), webcam.getImageURL(kFullscreen, true)},
                                   {QString::fromLatin1(ImageRequest::kWebcamTravelId), webcam.webcamtravelid()},
                                   {QString::fromLatin1(ImageRequest::kSize), kFullscreen},
                                   {QString::fromLatin1(ImageRequest::kUser), webcam.user()},
                                   {QString::fromLatin1(ImageRequest::kPassword), webcam.password()},
                                   {QString::fromLatin1(ImageRequest::kReferer), webcam.refererurl()}});
    if (!image.isNull())
        return image;
    // The thumbnail is looked up only when the full image is not cached. Its request has its own
    // size and address and carries no referer.
    return queue.getImage({{QString::fromLatin1(ImageRequest::kBrowserAgent), browserAgent},
                           {QString::fromLatin1(ImageRequest::kUrl), webcam.getImageURL(kThumbnail, false)},
                           {QString::fromLatin1(ImageRequest::kWebcamTravelId), webcam.webcamtravelid()},
                           {QString::fromLatin1(ImageRequest::kSize), kThumbnail},
                           {QString::fromLatin1(ImageRequest::kUser), webcam.user()},
                           {QString::fromLatin1(ImageRequest::kPassword), webcam.password()}});
}

void WebcamSharing::invokePromotion(const std::shared_ptr<WebcamElement> &webcam)
{
    if (!webcam)
        return;
    MailMessage message;
    message.subject = webcam->getSharingTitleForEmail();
    message.body = webcam->getSharingTextForEmail();
    // Asked again because the alert's Ok leads here without a mail client. In that case the
    // message keeps only subject and body, and neither the event nor the picture is added.
    if (MailComposer::canSendMail()) {
        logEvent(QStringLiteral("Email"));
        const QImage image = cachedImage(*webcam);
        if (!image.isNull())
            message.attachments.append(
                {jpeg(image), QStringLiteral("image/jpeg"), webcam->title() + QStringLiteral(".jpg")});
    }
    // Results other than Failed end quietly. The handler captures nothing, and the alert it
    // creates has no parent, so the alert frees itself on dismissal.
    MailComposer::send(message, this, [](const MailComposer::Outcome &outcome) {
        if (outcome.result != MailComposer::Result::Failed)
            return;
        auto *failed = new AlertView(QString(),
                                     Bundle::localizedString("PromoteMailFailed"_tk) + QLatin1Char(' ') + outcome.problem,
                                     QString(), {Bundle::localizedString("Ok"_tk)});
        connect(failed, &ButtonPanel::didDismissWithButtonIndex, failed, &QObject::deleteLater);
        failed->show();
    });
}

void WebcamSharing::actionSendFacebook(const std::shared_ptr<WebcamElement> &webcam, bool pushed)
{
    if (!webcam || !m_screen)
        return;
    ViewController *post = WebcamScreens::make(WebcamScreens::Kind::FacebookPost, webcam,
                                               pushed ? WebcamScreens::Place::Pushed : WebcamScreens::Place::Presented);
    if (!post)
        return;
    // Connected before the screen is shown, so that it is freed on closing whether it was pushed
    // or presented.
    connect(post, &ViewController::closed, post, &QObject::deleteLater);
    NavigationController *navigation = m_screen->navigationController();
    if (pushed && navigation) {
        // Comparing meta-objects compares the real classes: if the top screen is already of this
        // kind, a second one is not stacked on it. The new one was never handed to the stack and
        // has to be deleted here.
        if (navigation->topViewController() && navigation->topViewController()->metaObject() == post->metaObject()) {
            delete post;
            return;
        }
        navigation->pushViewController(post, true);
        return;
    }
    // Outside a stack the screen gets a navigation controller of its own, shown as a form sheet.
    // The holder is freed on closing as well, apart from the screen inside it.
    auto *holder = new NavigationController(post, m_screen);
    holder->setModalPresentationStyle(ViewController::ModalPresentationStyle::FormSheet);
    connect(holder, &ViewController::closed, holder, &QObject::deleteLater);
    m_screen->presentViewController(holder, true);
}

void WebcamSharing::actionSendTweet(const std::shared_ptr<WebcamElement> &webcam)
{
    if (!webcam || !m_screen)
        return;
    // Without a way to post (no account, no tweeting part yet) nothing happens.
    ViewController *tweet = WebcamScreens::make(WebcamScreens::Kind::Tweet, webcam, WebcamScreens::Place::Presented);
    if (!tweet)
        return;
    connect(tweet, &ViewController::closed, tweet, &QObject::deleteLater);
    // Logged only once a screen exists, so a tap that opens nothing is not counted.
    logEvent(QStringLiteral("Twitter"));
    m_screen->presentViewController(tweet, true);
}
