#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QWidget>

#include "DelegatePointer.h"

class GestureRecognizer;
class QNativeGestureEvent;

// What a recognizer asks before it leaves the possible state; both calls are optional.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // False: the recognizer fails instead of beginning.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer *) { return true; }
    // True: the two may both recognize the same press.
    virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer *, GestureRecognizer *)
    {
        return false;
    }
};

// Recognizes a gesture in the presses on a widget and everything inside it (the left mouse button
// stands for a finger) and sends its actions with itself as argument. A press is shared by the
// recognizers of the widget under it and of that widget's ancestors: once one of them begins or
// recognizes, the others that are still possible fail unless a delegate lets the two go together.
// A recognizer that must wait for another to fail recognizes only when that one fails. After a
// continuous gesture (long press, pan, pinch) began, the rest of the press no longer reaches the
// widgets (cancelsTouchesInView). Timing runs through delayed calls, so tests drive it with the
// clock. Subclasses read the press through the touches* calls.
class GestureRecognizer : public QObject {
    Q_OBJECT

public:
    enum State {
        StatePossible = 0,
        StateBegan = 1,
        StateChanged = 2,
        StateEnded = 3,
        StateCancelled = 4,
        StateFailed = 5,
        StateRecognized = StateEnded,
    };
    using Action = std::function<void(GestureRecognizer *)>;

    explicit GestureRecognizer(QObject *target = nullptr, Action action = {}, QObject *parent = nullptr);
    ~GestureRecognizer() override;

    // An action whose target is gone is not sent.
    void addTarget(QObject *target, Action action);

    QWidget *view() const { return m_view; }
    // A recognizer without a QObject parent becomes the view's.
    void addToView(QWidget *view);
    void removeFromView();

    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    // Off cancels a gesture under way.
    void setEnabled(bool enabled);
    GestureRecognizerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(GestureRecognizerDelegate *delegate) { m_delegate = delegate; }
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }

    void requireGestureRecognizerToFail(GestureRecognizer *other);

    // A scroll view took the press under way for a drag: every recognizer sharing it fails or is
    // cancelled, and the rest of the press, the release included, reaches none of them.
    static void cancelCurrentPress();

    // Where the press is (or was last), in the view's coordinates; null: the window's.
    QPointF locationInView(QWidget *view) const;
    int numberOfTouches() const { return m_touching ? 1 : 0; }

    // Long press, pan and pinch are continuous: they begin, change and end.
    bool isContinuous() const { return m_continuous; }

Q_SIGNALS:
    void stateChanged(GestureRecognizer::State state);

protected:
    explicit GestureRecognizer(bool continuous, QObject *target, Action action, QObject *parent);

    // The press of one finger, in global coordinates.
    virtual void touchesBegan(const QPointF &globalPosition) = 0;
    virtual void touchesMoved(const QPointF &globalPosition) = 0;
    virtual void touchesEnded(const QPointF &globalPosition) = 0;
    // The press was taken away (the window went away, the recognizer was switched off).
    virtual void touchesCancelled();
    virtual void nativeGesture(QNativeGestureEvent *) {}
    // Back to the possible state: forget the press.
    virtual void reset() {}

    // Moves the state on by the rules above; leaving the possible state asks the delegate.
    void setState(State state);
    // A point from a press, in the view's coordinates.
    QPointF toView(const QPointF &globalPosition) const;
    void setLastPosition(const QPointF &globalPosition) { m_lastGlobalPosition = globalPosition; }

    // Delayed calls aimed at this recognizer; cancelDelays drops them all.
    void delay(double seconds, const std::function<void()> &call);
    void cancelDelays();

private:
    friend class GestureDispatcher;

    bool mayLeavePossible(State state);
    void requiredChanged(GestureRecognizer::State state);
    void sendActions();
    void resetIfFinished();
    void pressBegan(const QPointF &globalPosition);
    void pressMoved(const QPointF &globalPosition);
    void pressEnded(const QPointF &globalPosition);
    void pressCancelled();
    bool isActive() const { return m_state == StateBegan || m_state == StateChanged; }
    bool canRecognizeWith(GestureRecognizer *other);

    struct Target {
        QPointer<QObject> object;
        bool hasObject = false;
        Action action;
    };
    QList<Target> m_targets;
    QPointer<QWidget> m_view;
    State m_state = StatePossible;
    bool m_enabled = true;
    bool m_continuous = false;
    bool m_cancelsTouchesInView = true;
    bool m_touching = false;
    DelegatePointer<GestureRecognizerDelegate> m_delegate;
    QList<QPointer<GestureRecognizer>> m_required;
    // A recognition waiting for the required recognizers to fail.
    State m_pending = StatePossible;
    QPointF m_lastGlobalPosition;
};
