#include "MailComposer.h"

#include <memory>
#include <utility>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "AppLinks.h"
#include "DesktopLauncher.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/FileNames.h"
#include "Foundation/Paths.h"
#include "Logger.h"

static LogLevel s_mailComposerLog{"MailComposer"};

namespace {

const QString kMailProgram = QStringLiteral("xdg-email");
// Longer than xdg-email takes to find that there is no mail program (about 6 s).
constexpr double kBusySignSeconds = 10.0;

QByteArray queryValue(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// An address that reads as an option would change what xdg-email does.
bool isPlainRecipient(const QString &recipient)
{
    return !recipient.isEmpty() && !recipient.startsWith(QLatin1Char('-'));
}

// One send's answer, given once and only to an asker that still lives.
// While xdg-email decides (seconds when it finds no mail program), the pointer shows that the
// program is busy.
struct PendingMail {
    ~PendingMail() { endBusy(); }
    void beginBusy()
    {
        // A program without a screen (a test, a tool) has no pointer to show.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || std::exchange(busy, true))
            return;
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    void endBusy()
    {
        if (std::exchange(busy, false))
            QGuiApplication::restoreOverrideCursor();
    }
    QPointer<QObject> asker;
    MailComposer::Completion done;
    bool answered = false;
    bool busy = false;
};

void answer(const std::shared_ptr<PendingMail> &pending, const MailComposer::Outcome &outcome)
{
    pending->endBusy();
    if (std::exchange(pending->answered, true) || !pending->asker || !pending->done)
        return;
    QMetaObject::invokeMethod(
        pending->asker.data(), [done = pending->done, outcome] { done(outcome); }, Qt::QueuedConnection);
}

// xdg-utils' exit statuses, in the person's words.
QString clientProblem(int exitCode)
{
    constexpr int kNoMethod = 3;
    if (exitCode == kNoMethod)
        return Bundle::localizedString("MailProblemNoMailProgram"_tk);
    if (exitCode < 0)
        return Bundle::localizedString("MailProblemHelperCrashed"_tk);
    return Bundle::localizedString("MailProblemHelperFailed"_tk).arg(exitCode);
}

// The mail link carries no attachments: the caller decided they may stay behind.
MailComposer::Outcome viaMailLink(const MailMessage &message, const QString &clientProblem)
{
    if (message.attachmentsRequired && !message.attachments.isEmpty())
        return {MailComposer::Result::Failed,
                clientProblem + QLatin1Char(' ') + Bundle::localizedString("MailProblemLinkCannotAttach"_tk)};
    if (AppLinks::openURL(MailComposer::mailtoURL(message)))
        return {MailComposer::Result::MailLink, {}};
    return {MailComposer::Result::Failed,
            clientProblem + QLatin1Char(' ') + Bundle::localizedString("MailProblemNoMailLinkHandler"_tk)};
}

} // namespace

bool MailComposer::canSendMail()
{
    return !DesktopLauncher::shared().findProgram(kMailProgram).isEmpty();
}

QUrl MailComposer::mailtoURL(const MailMessage &message)
{
    QByteArrayList recipients;
    for (const QString &recipient : message.recipients) {
        if (isPlainRecipient(recipient))
            recipients.append(QUrl::toPercentEncoding(recipient, "@"));
    }
    const QByteArray encoded = "mailto:" + recipients.join(',') + "?subject=" + queryValue(message.subject)
        + "&body=" + queryValue(message.body);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

bool MailComposer::fitsCommandLine(const MailMessage &message)
{
    return mailtoURL(message).toEncoded().size() < kMaxArgumentBytes;
}

void MailComposer::send(const MailMessage &message, QObject *context, Completion done)
{
    auto pending = std::make_shared<PendingMail>();
    pending->asker = context;
    pending->done = std::move(done);
    if (!fitsCommandLine(message)) {
        answer(pending, {Result::Failed, Bundle::localizedString("MailProblemTooLong"_tk)});
        return;
    }

    DesktopLauncher &launcher = DesktopLauncher::shared();
    const QString mailProgram = launcher.findProgram(kMailProgram);
    // Without a mail program known to the desktop, xdg-email would take seconds to find none: the
    // person hears at once instead.
    if (mailProgram.isEmpty() || !launcher.hasMailProgram()) {
        answer(pending, viaMailLink(message, Bundle::localizedString("MailProblemNoMailProgram"_tk)));
        return;
    }
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                          QStringLiteral("--body"), message.body};
    bool attached = true;
    for (const MailAttachment &attachment : message.attachments) {
        const QString path = writeAttachment(attachment);
        if (path.isEmpty()) {
            attached = false;
            continue;
        }
        arguments << QStringLiteral("--attach") << path;
    }
    for (const QString &recipient : message.recipients) {
        if (isPlainRecipient(recipient))
            arguments << recipient;
    }
    if (!attached && message.attachmentsRequired) {
        answer(pending, {Result::Failed, Bundle::localizedString("MailProblemAttachment"_tk)});
        return;
    }
    pending->beginBusy();
    // A mail program that started keeps xdg-email running with it: the pointer is not busy for
    // all of that time.
    QTimer::singleShot(int(kBusySignSeconds * 1000), QCoreApplication::instance(), [weak = std::weak_ptr<PendingMail>(pending)] {
        if (const std::shared_ptr<PendingMail> held = weak.lock())
            held->endBusy();
    });
    launcher.start(mailProgram, arguments, [pending, message](int exitCode) {
        if (pending->answered)
            return;
        if (exitCode == 0) {
            answer(pending, {Result::MailClient, {}});
            return;
        }
        DDLogWarn(s_mailComposerLog, QStringLiteral("%1 could not hand the mail on (exit status %2)").arg(kMailProgram).arg(exitCode));
        answer(pending, viaMailLink(message, clientProblem(exitCode)));
    });
    if (context) {
        DelayedCall::perform(context, kMailClientSettleSeconds,
                             [pending] { answer(pending, {Result::MailClient, {}}); });
    }
}

QString MailComposer::attachmentsDirectory()
{
    const QString path = Paths::temporaryDirectory() + QStringLiteral("/Mail");
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString MailComposer::writeAttachment(const MailAttachment &attachment)
{
    // A folder per attachment, so that two attachments of one name both arrive.
    QTemporaryDir folder(attachmentsDirectory() + QStringLiteral("/XXXXXX"));
    if (!folder.isValid())
        return {};
    folder.setAutoRemove(false);
    const QString folderPath = QFileInfo(folder.path()).canonicalFilePath();
    const QString path = folderPath + QLatin1Char('/')
        + FileNames::sanitized(attachment.fileName, QStringLiteral("Attachment"));
    if (QFileInfo(path).absolutePath() != folderPath)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(attachment.data) != attachment.data.size()) {
        file.remove();
        return {};
    }
    return path;
}

void MailComposer::removeLeftAttachments()
{
    QDir(Paths::temporaryDirectory() + QStringLiteral("/Mail")).removeRecursively();
}
