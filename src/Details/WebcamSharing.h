#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include "UI/ActionSheet.h"
#include "UI/AlertView.h"

class BarButtonItem;
class QWidget;
class ViewController;
class WebcamElement;

// Sharing one webcam from a screen: the action sheet (mail, Facebook, Twitter and, in the viewer,
// save image), the mail with the webcam's picture attached, and the posting screens. There is no
// system share sheet on the desktop, so this is the path every share takes.
class WebcamSharing final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebcamSharing)

public:
    // The action sheet's buttons after the cancel button's place.
    enum Button { ButtonMail = 0, ButtonFacebook = 1, ButtonTwitter = 2, ButtonSaveImage = 3 };

    explicit WebcamSharing(ViewController *screen);
    ~WebcamSharing() override;

    // Shows the sheet for the webcam in the view, or from the bar item (a tablet's popover). The
    // save button only where the screen can save.
    ActionSheet *showActionSheet(const std::shared_ptr<WebcamElement> &webcam, bool withSaveImage, QWidget *view,
                                 BarButtonItem *item);
    ActionSheet *actionSheet() const { return m_actionSheet; }
    void dismissActionSheet();

    // With a mail client the mail goes at once; without one an alert explains that a mail link
    // opens instead, and its Ok opens it.
    void actionSendEmail(const std::shared_ptr<WebcamElement> &webcam);
    // The mail: subject and plain-text body of the webcam, its cached picture (the full image, else
    // the thumbnail) attached as JPEG named after its title.
    void invokePromotion(const std::shared_ptr<WebcamElement> &webcam);
    // Pushed on the screen's stack (details) or presented by the screen (viewer).
    void actionSendFacebook(const std::shared_ptr<WebcamElement> &webcam, bool pushed);
    void actionSendTweet(const std::shared_ptr<WebcamElement> &webcam);
    AlertView *mailAlert() const { return m_mailAlert; }

    // The cached picture for the mail: the full image of the request the viewer uses, else the
    // thumbnail; null when neither is cached.
    static QImage cachedImage(const WebcamElement &webcam);

Q_SIGNALS:
    void saveImageRequested();
    // The sheet went away, by any button or none.
    void actionSheetDismissed();

private:
    QPointer<ViewController> m_screen;
    QPointer<ActionSheet> m_actionSheet;
    QPointer<AlertView> m_mailAlert;
    std::shared_ptr<WebcamElement> m_webcam;
};
