#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct MailAttachment {
    QByteArray data;
    QString mimeType;
    // Made safe before use: no folders, "..", or control characters survive.
    QString fileName;
};

struct MailMessage {
    QStringList recipients;
    QString subject;
    QString body; // plain text; the desktop mail client gets no HTML body
    QList<MailAttachment> attachments;
    // A mail link cannot carry attachments: when they hold what the mail is for, sending without a
    // mail client fails instead of opening a link without them.
    bool attachmentsRequired = false;
};

// Hands a mail to the desktop's mail client through xdg-email. Without it the mail goes as a
// "mailto:" link opened through AppLinks, which carries no attachments. Attachments are written into
// a private folder that stays for the mail client to read until the program exits; the next start
// removes what is left there.
class MailComposer final {
public:
    MailComposer() = delete;

    enum class Result {
        MailClient, // the mail client was started with the message
        MailLink,   // the "mailto:" link was opened instead
        Failed,     // nothing could carry the message; tell the person
    };

    // One command-line argument may hold this many bytes (with its terminating zero) on Linux; both
    // xdg-email and a mail link hand the message on as one.
    static constexpr qsizetype kMaxArgumentBytes = 128 * 1024;

    static bool canSendMail();
    static Result send(const MailMessage &message);

    // "mailto:" with the recipients and the subject and body each encoded as a query value.
    static QUrl mailtoURL(const MailMessage &message);
    // Whether the message's mail link fits one command-line argument.
    static bool fitsCommandLine(const MailMessage &message);

    // The private folder of this run's attachments, made on first use (owner access only).
    static QString attachmentsDirectory();
    // Writes the attachment into a folder of its own below attachmentsDirectory(); the file's path,
    // or empty on failure.
    static QString writeAttachment(const MailAttachment &attachment);
    // Removes attachments that earlier runs left; called once at start.
    static void removeLeftAttachments();
};
