#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;
class TextField;

// The first-responder rule and the keyboard it brings up. At most one text field is the first
// responder; it alone edits. A field that becomes first responder takes over from the one before
// (which ends editing first) and the keyboard notices are posted through NotificationCenter with a
// QVariantMap of the keys below. On the desktop the keyboard takes no room: its frame is empty, at
// the bottom edge of the field's window, unless the field has an input accessory view, which is
// shown there instead and makes the frame. A first responder that is hidden or destroyed resigns.
class Keyboard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Keyboard)

public:
    static inline const QString WillShowNotification = QStringLiteral("KeyboardWillShowNotification");
    static inline const QString DidShowNotification = QStringLiteral("KeyboardDidShowNotification");
    static inline const QString WillHideNotification = QStringLiteral("KeyboardWillHideNotification");
    static inline const QString DidHideNotification = QStringLiteral("KeyboardDidHideNotification");
    // QRect values in window coordinates.
    static inline const QString FrameBeginUserInfoKey = QStringLiteral("KeyboardFrameBeginUserInfoKey");
    static inline const QString FrameEndUserInfoKey = QStringLiteral("KeyboardFrameEndUserInfoKey");
    // Seconds (double) and an animation curve code (int, 0 ease in and out).
    static inline const QString AnimationDurationUserInfoKey = QStringLiteral("KeyboardAnimationDurationUserInfoKey");
    static inline const QString AnimationCurveUserInfoKey = QStringLiteral("KeyboardAnimationCurveUserInfoKey");

    static Keyboard &shared();

    TextField *firstResponder() const { return m_firstResponder; }
    bool isVisible() const { return m_visible; }
    // Where the keyboard stands now (window coordinates); empty while hidden.
    QRect frame() const { return m_frame; }

    // Makes the first responder resign when it is the view or lies inside it; with force the field's
    // delegate is not asked. True when no first responder is left inside the view.
    bool endEditing(QWidget *view, bool force);

private:
    friend class TextField;
    Keyboard() = default;

    // The field becomes the first responder; showFor brings the keyboard once it began editing.
    void begin(TextField *field);
    // The field stops being the first responder; the keyboard goes away unless another field takes over.
    void end(TextField *field, bool hideKeyboard);
    void fieldDestroyed(TextField *field);
    bool eventFilter(QObject *watched, QEvent *event) override;

    void showFor(TextField *field);
    void hide();

    void post(const QString &name, const QRect &begin, const QRect &end);
    void dockAccessory(TextField *field);
    void undockAccessory();

    QPointer<TextField> m_firstResponder;
    bool m_visible = false;
    QRect m_frame;
    QPointer<QWidget> m_accessory;
    QPointer<QWidget> m_accessoryHome;
};
