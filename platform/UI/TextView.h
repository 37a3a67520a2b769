#pragma once

#include <QPlainTextEdit>

#include "DelegatePointer.h"

class TextView;

// What a text view tells while it is edited; every call is optional.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView *) { return true; }
    virtual void textViewDidBeginEditing(TextView *) {}
    virtual void textViewDidEndEditing(TextView *) {}
    // Every change of the text, typed or inserted.
    virtual void textViewDidChange(TextView *) {}
};

// A multi-line plain text input. It is the first responder while it has the keyboard focus; taking
// it ends the editing of the text field that had it.
class TextView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    TextViewDelegate *delegate() const;
    // Not owned; a delegate that is also a QObject is forgotten when it is destroyed.
    void setDelegate(TextViewDelegate *delegate);

    QString text() const { return toPlainText(); }
    void setText(const QString &text);
    bool hasText() const { return !document()->isEmpty(); }

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return hasFocus(); }

    // Puts the text at the cursor, in place of a selection, as typing would; the clipboard stays
    // as it was.
    void insertText(const QString &text);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    DelegatePointer<TextViewDelegate> m_delegate;
    bool m_editing = false;
};
