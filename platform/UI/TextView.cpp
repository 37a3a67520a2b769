/*
 * Maps the first-responder calls onto the keyboard focus: gaining it begins editing and losing it
 * ends editing, each reported to the delegate. becomeFirstResponder() asks the delegate, but focus
 * arriving by click or Tab is reported without asking.
 */
#include "TextView.h"

#include <QFocusEvent>
#include <QTextCursor>

#include "Keyboard.h"
#include "TextField.h"

TextView::TextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (TextViewDelegate *delegate = m_delegate.get())
            delegate->textViewDidChange(this);
    });
}

TextView::~TextView() = default;

TextViewDelegate *TextView::delegate() const
{
    return m_delegate.get();
}

void TextView::setDelegate(TextViewDelegate *delegate)
{
    m_delegate = delegate;
}

void TextView::setText(const QString &text)
{
    // The delegate hears of this change too, through textChanged. setPlainText() leaves the cursor
    // at the start, hence the move.
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (TextViewDelegate *delegate = m_delegate.get(); delegate && !delegate->textViewShouldBeginEditing(this))
        return false;
    if (window())
        Keyboard::shared().endEditing(window(), false);
    setFocus(Qt::OtherFocusReason);
    return true;
}

bool TextView::resignFirstResponder()
{
    if (!isFirstResponder())
        return false;
    clearFocus();
    return true;
}

void TextView::insertText(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    // textCursor() returns a copy, so the view's own cursor moves only when it is set back.
    setTextCursor(cursor);
}

void TextView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    // Still set when the focus returns from a popup or another window, so the delegate is not told
    // of a second beginning.
    if (m_editing)
        return;
    m_editing = true;
    if (TextViewDelegate *delegate = m_delegate.get())
        delegate->textViewDidBeginEditing(this);
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // The window losing the focus is no end of editing.
    if (!m_editing || event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    m_editing = false;
    if (TextViewDelegate *delegate = m_delegate.get())
        delegate->textViewDidEndEditing(this);
}
