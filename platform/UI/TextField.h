#pragma once

#include <QLineEdit>
#include <QPointer>

#include "DelegatePointer.h"

class TextField;

// What a text field asks and tells while it is edited; every call is optional.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField *) { return true; }
    virtual void textFieldDidBeginEditing(TextField *) {}
    virtual bool textFieldShouldEndEditing(TextField *) { return true; }
    virtual void textFieldDidEndEditing(TextField *) {}
    // Return was pressed; the answer is not used.
    virtual bool textFieldShouldReturn(TextField *) { return true; }
};

// A one-line text input that takes part in the first-responder rule (see Keyboard): it edits only
// while it is the first responder. A click or Tab into it asks to become first responder; Return
// asks the delegate. editingChanged comes for every change the user makes.
class TextField : public QLineEdit {
    Q_OBJECT

public:
    enum class ClearButtonMode { Never, WhileEditing, UnlessEditing, Always };
    enum class KeyboardType { Default, NumbersAndPunctuation, URL, NumberPad, EmailAddress };
    enum class ReturnKeyType { Default, Go, Search, Done };

    explicit TextField(QWidget *parent = nullptr);
    ~TextField() override;

    TextFieldDelegate *delegate() const;
    // Not owned; a delegate that is also a QObject is forgotten when it is destroyed.
    void setDelegate(TextFieldDelegate *delegate);

    // Asks the delegate and the current first responder; false when either refuses.
    bool becomeFirstResponder();
    // Asks the delegate; false when it refuses or the field is not the first responder.
    bool resignFirstResponder();
    bool isFirstResponder() const;
    bool isEditing() const { return isFirstResponder(); }

    ClearButtonMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(ClearButtonMode mode);
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType type);
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    bool isSecureTextEntry() const { return echoMode() != QLineEdit::Normal; }
    void setSecureTextEntry(bool secure) { setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal); }
    // Kept for callers; desktop input neither corrects nor capitalises.
    bool autocorrection() const { return m_autocorrection; }
    void setAutocorrection(bool on) { m_autocorrection = on; }
    bool autocapitalization() const { return m_autocapitalization; }
    void setAutocapitalization(bool on) { m_autocapitalization = on; }

    // Shown docked at the bottom of the window while the field is the first responder (the room of
    // the keyboard on a device). The field does not own it.
    QWidget *inputAccessoryView() const { return m_inputAccessoryView; }
    void setInputAccessoryView(QWidget *view) { m_inputAccessoryView = view; }

Q_SIGNALS:
    void editingDidBegin();
    void editingChanged(const QString &text);
    void editingDidEnd();

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    friend class Keyboard;
    // Called by Keyboard when the field stops being the first responder.
    void endEditing();
    void updateClearButton();

    DelegatePointer<TextFieldDelegate> m_delegate;
    ClearButtonMode m_clearButtonMode = ClearButtonMode::Never;
    KeyboardType m_keyboardType = KeyboardType::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    bool m_autocorrection = true;
    bool m_autocapitalization = true;
    QPointer<QWidget> m_inputAccessoryView;
};
