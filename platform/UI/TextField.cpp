/*
 * Ties the focus of a line edit to the first-responder state that Keyboard holds. A click, a key
 * press or a focus change made by the user goes through becomeFirstResponder(), which asks the
 * delegates before it changes anything; a refusal gives the focus or the event back. Keyboard ends
 * the editing through endEditing(), which reports it to the signal and the delegate. A filter on
 * the application tells focus the user moved from focus Qt handed on from a hidden widget.
 */
#include "TextField.h"

#include <utility>

#include <QApplication>
#include <QChildEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "Keyboard.h"

namespace {

// Qt hands the focus of a widget being hidden on to the next widget with the reason of a Tab key.
// The focus-out that goes first reaches a widget no longer visible: that marks the hand-over, which
// is no user moving to a field.
class FocusHandOverWatcher final : public QObject {
public:
    // Null while there is no application. The application owns the watcher, and the QPointer
    // notices its deletion, so a later call never returns a dangling pointer.
    static FocusHandOverWatcher *shared()
    {
        static QPointer<FocusHandOverWatcher> instance;
        if (!instance && qApp)
            instance = new FocusHandOverWatcher(qApp);
        return instance;
    }
    // Whether the focus now arriving was handed over; asked once per arrival.
    bool takeHandOver() { return std::exchange(m_handOver, false); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut && watched->isWidgetType()) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Each focus-out of a widget writes the flag anew, so an ordinary Tab out of a visible
            // widget also clears a mark left from before.
            m_handOver = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                         && !static_cast<QWidget *>(watched)->isVisible();
        }
        // False lets the event go on to its receiver; the filter only looks.
        return false;
    }

private:
    explicit FocusHandOverWatcher(QObject *parent) : QObject(parent) { parent->installEventFilter(this); }

    bool m_handOver = false;
};

} // namespace

TextField::TextField(QWidget *parent) : QLineEdit(parent)
{
    // Created with the field, so that the filter is already in place for the focus-out that
    // precedes the field's first focus-in.
    FocusHandOverWatcher::shared();
    // Unlike textChanged, textEdited is not emitted for setText(), so changes made by the program
    // stay silent.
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
    // Both delegates are asked before anything changes: a refusal by either leaves the current
    // field editing.
    if (TextFieldDelegate *d = delegate(); d && !d->textFieldShouldBeginEditing(this))
        return false;
    if (TextField *current = Keyboard::shared().firstResponder()) {
        if (TextFieldDelegate *d = current->delegate(); d && !d->textFieldShouldEndEditing(current))
            return false;
        Keyboard::shared().end(current, false);
    }
    Keyboard::shared().begin(this);
    // The field is already first responder here, so the focusInEvent() this causes does not ask
    // again. When the call comes from focusInEvent(), the focus is there and this is skipped.
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    updateClearButton();
    // A slot or the delegate may delete the field or pass the editing on; showFor() must then not
    // run for it.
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
    // Reads isFirstResponder(), so a WhileEditing button goes away only if Keyboard has let go of
    // the field before calling here.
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

bool TextField::event(QEvent *event)
{
    // The clear button, however the field got it, is a button of its own to a screen reader.
    if (event->type() == QEvent::ChildPolished) {
        // At ChildAdded the child may not be fully constructed and the cast to QToolButton could
        // fail; once polished it has its final type.
        auto *button = qobject_cast<QToolButton *>(static_cast<QChildEvent *>(event)->child());
        if (button && button->accessibleName().isEmpty())
            button->setAccessibleName(Bundle::localizedString("AccessibilityClearText"_tk));
    }
    return QLineEdit::event(event);
}

void TextField::setKeyboardType(KeyboardType type)
{
    m_keyboardType = type;
    // A number pad has no other keys.
    if (type == KeyboardType::NumberPad)
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    else
        setValidator(nullptr);
    // Hints only steer an input method and do not filter a hardware keyboard, which is why the
    // number pad has a validator as well. Its pattern also matches empty text, so the field can be
    // cleared.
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
    FocusHandOverWatcher *watcher = FocusHandOverWatcher::shared();
    // Taken on every focus-in, whatever its reason, so that the mark cannot linger and spoil a
    // later Tab.
    const bool handedOver = watcher && watcher->takeHandOver();
    const bool byUser = reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason
                        || ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !handedOver);
    // Focus that was handed over is given back without asking the delegate. Focus by the program
    // or by window activation passes through and starts no editing.
    if ((handedOver && !isFirstResponder()) || (byUser && !isFirstResponder() && !becomeFirstResponder())) {
        clearFocus();
        return;
    }
    QLineEdit::focusInEvent(event);
}

void TextField::mousePressEvent(QMouseEvent *event)
{
    // The window's activation may have focused the field without editing it; a click then brings
    // no focus change, and must start editing all the same.
    if (!isFirstResponder() && !becomeFirstResponder()) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TextField::keyPressEvent(QKeyEvent *event)
{
    if (!isFirstResponder() && !becomeFirstResponder()) {
        event->ignore();
        return;
    }
    // Return is kept from QLineEdit, so its returnPressed signal does not come for this key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (TextFieldDelegate *d = delegate())
            d->textFieldShouldReturn(this);
        return;
    }
    QLineEdit::keyPressEvent(event);
}
