#include "MailComposer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AppLinks.h"
#include "DesktopLauncher.h"
#include "Foundation/FileNames.h"
#include "Foundation/Paths.h"

namespace {

const QString kMailProgram = QStringLiteral("xdg-email");

QByteArray queryValue(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// An address that reads as an option would change what xdg-email does.
bool isPlainRecipient(const QString &recipient)
{
    return !recipient.isEmpty() && !recipient.startsWith(QLatin1Char('-'));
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

MailComposer::Result MailComposer::send(const MailMessage &message)
{
    if (!fitsCommandLine(message))
        return Result::Failed;

    DesktopLauncher &launcher = DesktopLauncher::shared();
    const QString mailProgram = launcher.findProgram(kMailProgram);
    if (!mailProgram.isEmpty()) {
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
        if (!attached && message.attachmentsRequired)
            return Result::Failed;
        if (launcher.startDetached(mailProgram, arguments))
            return Result::MailClient;
    }

    if (message.attachmentsRequired && !message.attachments.isEmpty())
        return Result::Failed;
    return AppLinks::openURL(mailtoURL(message)) ? Result::MailLink : Result::Failed;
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
