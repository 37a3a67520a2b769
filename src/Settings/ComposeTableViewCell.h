#pragma once

#include <memory>

#include <QLabel>
#include <QPointer>

#include "Interface/ZRButton.h"
#include "Settings/ComposeTableViewCellDelegate.h"
#include "UI/ActionSheet.h"
#include "UI/DelegatePointer.h"
#include "UI/TableViewCell.h"
#include "UI/TextView.h"

class WebcamElement;

// The compose row: the webcam's image, a text view, the characters left, and an add button that
// inserts the webcam's title, its web page or the program's own link at the cursor.
class ComposeTableViewCell : public TableViewCell, public TextViewDelegate {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "ComposeCell";

    explicit ComposeTableViewCell(QWidget *parent = nullptr);
    ~ComposeTableViewCell() override;

    int maxChars() const { return m_maxChars; }
    QLabel *thumbnail() const { return m_thumbnail; }
    ZRButton *addButton() const { return m_addButton; }
    TextView *messageView() const { return m_messageView; }
    QLabel *charscount() const { return m_charscount; }
    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam) { m_webcam = webcam; }
    QString templateText() const { return m_templateText; }
    void setTemplateText(const QString &text) { m_templateText = text; }
    void setDelegate(ComposeTableViewCellDelegate *delegate) { m_delegate = delegate; }

    // limit 0 or less hides the counter.
    void setupCell(int limit);
    void updateMaxChars();
    void addText(const QString &text);
    // The add button's sheet.
    void addElement();
    ActionSheet *addSheet() const { return m_addSheet; }
    // What the sheet's button inserts; empty for cancel or a button the webcam does not offer.
    QString textForButton(int index, int firstOtherButtonIndex) const;

    void textViewDidChange(TextView *textView) override;

protected:
    void layoutSubviews() override;

private:
    int m_maxChars = 140;
    QPointer<QLabel> m_thumbnail;
    QPointer<ZRButton> m_addButton;
    QPointer<TextView> m_messageView;
    std::shared_ptr<WebcamElement> m_webcam;
    QPointer<QLabel> m_charscount;
    QString m_templateText;
    DelegatePointer<ComposeTableViewCellDelegate> m_delegate;
    QPointer<ActionSheet> m_addSheet;
};
