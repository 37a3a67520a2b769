/*
 * Shows the text of one file in a read-only text view and, if the caller wants it, a bar button
 * that mails that text. The file is read at each viewWillAppear, so a mail carries what the screen
 * last read, not what the file holds when it is sent. logMail takes the text from the view and
 * chooses between body and attachment; mail hands the result to the composer and shows an alert if
 * sending failed.
 */
#include "Settings/FileContentViewController.h"

#include <QFile>
#include <QFileInfo>

#include "DataModel/Configuration.h"
#include "Foundation/Bundle.h"
#include "Services/Logger.h"
#include "UI/AlertView.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationItem.h"
#include "UI/TextView.h"

namespace {

LogLevel s_fileContentViewControllerLog{"FileContentViewController"};

} // namespace

FileContentViewController::FileContentViewController(const QString &title, const QString &filePath, bool mailOption, QObject *parent)
    : ViewController(parent)
    , m_title(title)
    , m_filePath(filePath)
    , m_mailOption(mailOption)
{}

FileContentViewController::~FileContentViewController() = default;

BarButtonItem *FileContentViewController::mailItem() const
{
    return m_mailItem;
}

// Calls view() first so that loadView has run and m_textView is set.
TextView *FileContentViewController::textView()
{
    view();
    return m_textView;
}

void FileContentViewController::loadView()
{
    auto *text = new TextView;
    text->resize(320, 416);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = text->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    // A default of 10 points becomes 8.5, so that more of a log line fits the width.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    text->setFont(font);
    m_textView = text;
    setView(text);
}

void FileContentViewController::viewWillAppear(bool animated)
{
    view();
    setTitle(m_title);
    if (m_mailOption) {
        // The button is made once and used again at later appearances.
        if (!m_mailItem)
            m_mailItem = new BarButtonItem(QStringLiteral("Mail"), BarButtonItem::Style::Plain, this, [this] { mail(); }, this);
        navigationItem()->setRightBarButtonItem(m_mailItem);
    } else {
        navigationItem()->setRightBarButtonItem(nullptr);
    }
    QFile file(m_filePath);
    // A file that cannot be opened shows as empty text, without an error.
    m_textView->setText(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    ViewController::viewWillAppear(animated);
}

bool FileContentViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

MailMessage FileContentViewController::logMail() const
{
    MailMessage message;
    const QString recipient = Configuration::stringForKey(kDeveloperMailAddressKey).trimmed();
    if (!recipient.isEmpty())
        message.recipients = {recipient};
    message.subject = kSubject;
    // Before the view is loaded the body is empty.
    message.body = m_textView ? m_textView->text() : QString();
    if (MailComposer::fitsCommandLine(message))
        return message;
    QString name = QFileInfo(m_filePath).fileName();
    if (name.isEmpty())
        name = QStringLiteral("log.txt");
    // Must come before the body is replaced below, since the attachment is made from it.
    message.attachments.append({message.body.toUtf8(), QStringLiteral("text/plain"), name});
    message.body = QStringLiteral("The log file %1 is attached.").arg(name);
    message.attachmentsRequired = true;
    return message;
}

void FileContentViewController::mail()
{
    if (!MailComposer::canSendMail())
        return;
    // The outcome can arrive after this screen is gone; the guarded pointer is then null and
    // nothing is shown.
    QPointer<FileContentViewController> self(this);
    MailComposer::send(logMail(), this, [self](const MailComposer::Outcome &outcome) {
        if (outcome.result != MailComposer::Result::Failed || !self)
            return;
        DDLogError(s_fileContentViewControllerLog, QStringLiteral("The log file could not be mailed: %1").arg(outcome.problem));
        auto *alert = new AlertView(Bundle::localizedString("PromoteMailFailed"_tk), outcome.problem,
                                    Bundle::localizedString("Ok"_tk), {}, self);
        QObject::connect(alert, &AlertView::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    });
}
