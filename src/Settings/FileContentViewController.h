#pragma once

#include <QPointer>

#include "Services/MailComposer.h"
#include "UI/ViewController.h"

class BarButtonItem;
class TextView;

// One log file's text, with a button that mails it.
class FileContentViewController : public ViewController {
    Q_OBJECT

public:
    static inline const QString kSubject = QStringLiteral("Log File Content");
    // Where log files are mailed to (the setting the crash-data mail goes to as well).
    static inline const QString kDeveloperMailAddressKey = QStringLiteral("DeveloperMailAddress");

    FileContentViewController(const QString &title, const QString &filePath, bool mailOption, QObject *parent = nullptr);
    ~FileContentViewController() override;

    TextView *textView();
    QString filePath() const { return m_filePath; }
    bool mailOption() const { return m_mailOption; }
    BarButtonItem *mailItem() const;

    // The mail to the developer: the text as its body, or as an attached text file when the body
    // would not fit one command line.
    MailMessage logMail() const;
    // Nothing without a mail program.
    void mail();

    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

protected:
    void loadView() override;

private:
    QString m_title;
    QString m_filePath;
    bool m_mailOption;
    QPointer<TextView> m_textView;
    QPointer<BarButtonItem> m_mailItem;
};
