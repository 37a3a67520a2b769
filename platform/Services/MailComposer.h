#pragma once

#include <functional>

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

// Hands a mail to the desktop's mail client through xdg-email. Without it, or when xdg-email reports
// that it could not hand the mail on, the mail goes as a "mailto:" link opened through AppLinks,
// which carries no attachments. Attachments are written into
// a private folder that stays for the mail client to read until the program exits; the next start
// removes what is left there.
class QObject;

class MailComposer final {
public:
    MailComposer() = delete;

    enum class Result {
        MailClient, // the mail client was started with the message
        MailLink,   // the "mailto:" link was opened instead
        Failed,     // nothing could carry the message; tell the person
    };
    struct Outcome {
        Result result = Result::Failed;
        // Why it failed, a sentence for the person; empty otherwise.
        QString problem;
    };
    using Completion = std::function<void(const Outcome &outcome)>;

    // How long xdg-email may run before the mail counts as with the mail client: it may keep running
    // as long as the client it started, and its exit then says nothing about this mail.
    static constexpr double kMailClientSettleSeconds = 30.0;

    // One command-line argument may hold this many bytes (with its terminating zero) on Linux; both
    // xdg-email and a mail link hand the message on as one.
    static constexpr qsizetype kMaxArgumentBytes = 128 * 1024;

    // Whether xdg-email is there; whether it can hand a mail on shows only when it ends.
    static bool canSendMail();
    // Never blocks: `done` hears once, on a later turn of the event loop and only while `context`
    // lives, once xdg-email ended (or ran past kMailClientSettleSeconds) and a fallback was tried.
    static void send(const MailMessage &message, QObject *context, Completion done);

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
