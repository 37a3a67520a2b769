#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

// The ring that shows where the keyboard is: a rounded outline in the selection blue around the
// widget with the focus, or around the part of it that the keys act on (a list's current row, a
// grid's current tile). It shows once a key was pressed in the window and hides at the next mouse
// press, as desktops do, so that a click leaves no ring behind. One per window; it takes no
// clicks and no focus.
class FocusRing final : public QWidget {
    Q_OBJECT

public:
    explicit FocusRing(QWidget *window);
    ~FocusRing() override;

    // The widget ringed while shown, else null.
    QWidget *ringedWidget() const { return isVisible() ? m_target.data() : nullptr; }
    // The ringed area in the window's coordinates while shown.
    QRect ringedRect() const { return isVisible() ? m_ringed : QRect(); }

    static constexpr int Width = 3;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves to the focus widget on a later turn, once the key's own work is done.
    void followLater();
    void follow();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_target;
    QRect m_ringed;
    bool m_byKeyboard = false;
    bool m_followPending = false;
};
