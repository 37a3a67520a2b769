/*
 * Tracks the field that is being edited and turns its start and end into keyboard notices. begin
 * records and watches the field, showFor docks its accessory view and posts the show notices, and
 * end clears the record, ends the field's editing and hides the keyboard. The frame is set before
 * the notices go out, so an observer that asks for it gets the new one.
 */
#include "Keyboard.h"

#include <QEvent>
#include <QVariantMap>
#include <QWidget>

#include "Foundation/NotificationCenter.h"
#include "TextField.h"

Keyboard &Keyboard::shared()
{
    static Keyboard keyboard;
    return keyboard;
}

bool Keyboard::endEditing(QWidget *view, bool force)
{
    TextField *field = m_firstResponder;
    // With no first responder in the view there is nothing to end, which counts as success.
    if (!field || !view || (view != field && !view->isAncestorOf(field)))
        return true;
    if (force) {
        end(field, true);
        return true;
    }
    return field->resignFirstResponder();
}

void Keyboard::begin(TextField *field)
{
    m_firstResponder = field;
    field->installEventFilter(this);
}

void Keyboard::end(TextField *field, bool hideKeyboard)
{
    if (!field || m_firstResponder != field)
        return;
    // Cleared before endEditing, so a nested call for this field returns early, and a field that
    // takes over meanwhile is seen below and keeps the keyboard up.
    m_firstResponder = nullptr;
    field->removeEventFilter(this);
    field->endEditing();
    if (hideKeyboard && !m_firstResponder)
        hide();
}

void Keyboard::fieldDestroyed(TextField *field)
{
    if (m_firstResponder != field)
        return;
    m_firstResponder = nullptr;
    hide();
}

bool Keyboard::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous hide comes from the window system, as when the window is minimised, and leaves
    // the editing alone.
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched == m_firstResponder)
        end(m_firstResponder, true);
    return QObject::eventFilter(watched, event);
}

void Keyboard::showFor(TextField *field)
{
    const QRect before = m_frame;
    undockAccessory();
    dockAccessory(field);
    QWidget *window = field->window();
    const int height = m_accessory ? m_accessory->height() : 0;
    m_frame = QRect(0, window->height() - height, window->width(), height);
    // A keyboard that was hidden starts just below the window's bottom edge.
    const QRect begin = m_visible ? before : QRect(0, window->height(), window->width(), height);
    m_visible = true;
    post(WillShowNotification, begin, m_frame);
    post(DidShowNotification, begin, m_frame);
}

void Keyboard::hide()
{
    if (!m_visible)
        return;
    const QRect before = m_frame;
    // QRect's bottom is its last row, hence the 1: a frame from y 440 with height 40 has bottom
    // 479 and moves to 480.
    const QRect after(before.left(), before.bottom() + 1, before.width(), before.height());
    undockAccessory();
    m_visible = false;
    m_frame = QRect();
    post(WillHideNotification, before, after);
    post(DidHideNotification, before, after);
}

void Keyboard::post(const QString &name, const QRect &begin, const QRect &end)
{
    const QVariantMap info{{FrameBeginUserInfoKey, begin},
                           {FrameEndUserInfoKey, end},
                           {AnimationDurationUserInfoKey, 0.0},
                           {AnimationCurveUserInfoKey, 0}};
    NotificationCenter::defaultCenter().postNotification(name, info);
}

void Keyboard::dockAccessory(TextField *field)
{
    QWidget *accessory = field->inputAccessoryView();
    // An accessory that is the field or holds it would take the field along to its new parent.
    if (!accessory || accessory == field || accessory->isAncestorOf(field))
        return;
    QWidget *window = field->window();
    m_accessory = accessory;
    m_accessoryHome = accessory->parentWidget();
    const int height = accessory->height() > 0 ? accessory->height() : accessory->sizeHint().height();
    accessory->setParent(window);
    accessory->setGeometry(0, window->height() - height, window->width(), height);
    // setParent hides a widget, so it must be shown again.
    accessory->show();
    accessory->raise();
}

void Keyboard::undockAccessory()
{
    if (!m_accessory)
        return;
    m_accessory->hide();
    m_accessory->setParent(m_accessoryHome);
    m_accessory = nullptr;
    m_accessoryHome = nullptr;
}
