#include "TextField.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include "Keyboard.h"

TextField::TextField(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &TextField::editingChanged);
}

TextField::~TextField()
{
    Keyboard::shared().fieldDestroyed(this);
}

TextFieldDelegate *TextField::delegate() const
{
    return m_delegate.get();
}

void TextField::setDelegate(TextFieldDelegate *delegate)
{
    m_delegate = delegate;
}

bool TextField::isFirstResponder() const
{
    return Keyboard::shared().firstResponder() == this;
}

bool TextField::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!isVisible() || !isEnabled())
        return false;
    if (TextFieldDelegate *d = delegate(); d && !d->textFieldShouldBeginEditing(this))
        return false;
    if (TextField *current = Keyboard::shared().firstResponder()) {
        if (TextFieldDelegate *d = current->delegate(); d && !d->textFieldShouldEndEditing(current))
            return false;
        Keyboard::shared().end(current, false);
    }
    Keyboard::shared().begin(this);
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    updateClearButton();
    QPointer<TextField> guard(this);
    Q_EMIT editingDidBegin();
    if (TextFieldDelegate *d = delegate())
        d->textFieldDidBeginEditing(this);
    if (guard && isFirstResponder())
        Keyboard::shared().showFor(this);
    return true;
}

bool TextField::resignFirstResponder()
{
    if (!isFirstResponder())
        return false;
    if (TextFieldDelegate *d = delegate(); d && !d->textFieldShouldEndEditing(this))
        return false;
    Keyboard::shared().end(this, true);
    return true;
}

void TextField::endEditing()
{
    if (hasFocus())
        clearFocus();
    updateClearButton();
    Q_EMIT editingDidEnd();
    if (TextFieldDelegate *d = delegate())
        d->textFieldDidEndEditing(this);
}

void TextField::setClearButtonMode(ClearButtonMode mode)
{
    m_clearButtonMode = mode;
    updateClearButton();
}

void TextField::updateClearButton()
{
    const bool editing = isFirstResponder();
    switch (m_clearButtonMode) {
    case ClearButtonMode::Never: setClearButtonEnabled(false); break;
    case ClearButtonMode::WhileEditing: setClearButtonEnabled(editing); break;
    case ClearButtonMode::UnlessEditing: setClearButtonEnabled(!editing); break;
    case ClearButtonMode::Always: setClearButtonEnabled(true); break;
    }
}

void TextField::setKeyboardType(KeyboardType type)
{
    m_keyboardType = type;
    // A number pad has no other keys.
    if (type == KeyboardType::NumberPad)
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    else
        setValidator(nullptr);
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (type) {
    case KeyboardType::Default: break;
    case KeyboardType::NumbersAndPunctuation: hints = Qt::ImhPreferNumbers; break;
    case KeyboardType::URL: hints = Qt::ImhUrlCharactersOnly; break;
    case KeyboardType::NumberPad: hints = Qt::ImhDigitsOnly; break;
    case KeyboardType::EmailAddress: hints = Qt::ImhEmailCharactersOnly; break;
    }
    setInputMethodHints(hints);
}

void TextField::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    const bool byUser = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason
                        || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (byUser && !isFirstResponder() && !becomeFirstResponder()) {
        clearFocus();
        return;
    }
    QLineEdit::focusInEvent(event);
}

void TextField::keyPressEvent(QKeyEvent *event)
{
    if (!isFirstResponder() && !becomeFirstResponder()) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (TextFieldDelegate *d = delegate())
            d->textFieldShouldReturn(this);
        return;
    }
    QLineEdit::keyPressEvent(event);
}
