#pragma once

#include <QString>

#include "UI/IndexPath.h"

class EditManualViewController;
class QWidget;
struct Notification;

// The user-defined webcam editor's bar over the keyboard, with Previous and Next, and the table's
// room for the keyboard: the buttons follow the field being edited, and the row below that field
// stays clear of the bar. Works on the editor it is given.
class EditManualKeyboardBar final {
public:
    explicit EditManualKeyboardBar(EditManualViewController &editor)
        : m_editor(editor)
    {}

    void build(QWidget *table, int width);
    // Follows the keyboard's showing and hiding from now on.
    void observeKeyboard();
    void goToPrevious();
    void goToNext();
    void scrollToField(const IndexPath &indexPath);
    // Previous and Next as the field of the key, just begun, goes on.
    void enableFor(const QString &key);
    void updateNextForAuthentication();

private:
    void keyboardWillShow(const Notification &notification);
    void keyboardWillHide();
    // The row after the index path in the table's order; invalid after the last.
    IndexPath rowBelow(const IndexPath &indexPath) const;

    EditManualViewController &m_editor;
};
