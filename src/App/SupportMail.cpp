/*
 * Builds the support mail, with a picture of the program's window if asked, and hands it to the
 * mail composer. send() takes the picture first, passes it through message() and shows an alert if
 * the composer reports failure. findVisibleWindow() picks the window both for the picture and for
 * the alert.
 */
#include "App/SupportMail.h"

#include <QBuffer>
#include <QByteArray>
#include <QPointer>

#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Services/CrashReporter.h"
#include "Services/DeviceDescription.h"
#include "Services/Logger.h"
#include "UI/AlertView.h"
#include "UI/Window.h"

static LogLevel s_supportMailLog{"LocationsAppDelegate"};

MailMessage SupportMail::message(const QImage &screenshot)
{
    const DeviceDescription device = DeviceDescription::current(QString());
    const QString kind = CrashReporter::shared().isStoreBuild() ? QStringLiteral("Store") : QStringLiteral("AdHoc");
    const QString version = UserDefaults::standardUserDefaults().stringForKey(LocationsAppDelegate::kVersionKey);
    MailMessage message;
    message.recipients = {Configuration::stringForKey(LocationsAppDelegate::kSupportMailAddressKey)};
    message.subject = QStringLiteral("[Dederu+] %1").arg(Bundle::localizedString("SupportEmailSubject"_tk));
    // One arg() call with all five texts fills the places in a single pass, so a percent sign in
    // an inserted text is not taken for another place.
    message.body = QStringLiteral("%1\n\n\n--\nApplication Version: Dederu+ %2 (%3)\nSystem Version: %4\nDevice type: %5\n")
                       .arg(Bundle::localizedString("SupportEmailBodyText"_tk), version, kind, device.systemVersion,
                            device.deviceModel);
    if (!screenshot.isNull()) {
        const QString format = QStringLiteral("png");
        QByteArray encoded;
        QBuffer buffer(&encoded);
        // The one format string gives the encoder's name, the type "image/png" and the file name
        // "Screenshot.png". If encoding fails or yields nothing, the mail goes without the
        // attachment.
        if (buffer.open(QIODevice::WriteOnly) && screenshot.save(&buffer, qPrintable(format)) && !encoded.isEmpty())
            message.attachments.append({encoded, QStringLiteral("image/") + format, QStringLiteral("Screenshot.") + format});
    }
    return message;
}

void SupportMail::send(QObject *context, bool addScreenshot)
{
    const MailMessage mail = message(addScreenshot ? screenshot() : QImage());
    // The outcome may arrive after the context is gone; the pointer is null by then, and neither
    // the log line nor the alert follows.
    QPointer<QObject> self(context);
    MailComposer::send(mail, context, [self](const MailComposer::Outcome &outcome) {
        if (outcome.result != MailComposer::Result::Failed || !self)
            return;
        DDLogError(s_supportMailLog, QStringLiteral("The support mail could not be handed on: %1").arg(outcome.problem));
        auto *alert = new AlertView(Bundle::localizedString("PromoteMailFailed"_tk), outcome.problem,
                                    Bundle::localizedString("Ok"_tk), {}, findVisibleWindow());
        // The alert is not kept anywhere here, so its dismissal is what deletes it.
        QObject::connect(alert, &AlertView::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    });
}

// A window with a root controller wins even if it is hidden; only when none has one does the first
// window not hidden count. Without either the result is null.
Window *SupportMail::findVisibleWindow()
{
    const QList<Window *> windows = Window::windows();
    for (Window *window : windows) {
        if (window->rootViewController())
            return window;
    }
    for (Window *window : windows) {
        if (!window->isHidden())
            return window;
    }
    return nullptr;
}

QImage SupportMail::screenshot()
{
    // The window holds its screens already turned the way the person sees them: what it shows is
    // the picture, upright, in either orientation.
    Window *window = findVisibleWindow();
    // With no window the image is null, which message() takes as no attachment.
    return window ? window->grab().toImage() : QImage();
}
