/*
 * Turns the application's left-button presses into state changes of gesture recognizers. A single
 * dispatcher, an event filter on the application, gathers the recognizers of the widget hit and of
 * its ancestors at the press and passes them the moves and the release, which reach a subclass
 * through its touches calls. The subclass answers with setState(), which settles conflicts within
 * the press, sends the actions and emits stateChanged, so that recognizers waiting for this one
 * can go on or fail. The participants are kept after the release, so a recognition that comes late
 * is still weighed against the others.
 */
#include "GestureRecognizer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWidget>

#include "Foundation/DelayedCall.h"
#include "PointerList.h"

namespace {
const QString DelayName = QStringLiteral("GestureRecognizer");
} // namespace

// Feeds the presses of the application to the recognizers of the widgets they land on.
class GestureDispatcher final : public QObject {
public:
    static GestureDispatcher &shared()
    {
        static GestureDispatcher dispatcher;
        return dispatcher;
    }

    void add(GestureRecognizer *recognizer)
    {
        if (!m_all.contains(recognizer))
            m_all.append(recognizer);
        // The filter goes in once, with the first recognizer, and stays when recognizers are
        // removed.
        if (!m_installed) {
            qApp->installEventFilter(this);
            m_installed = true;
        }
    }
    void remove(GestureRecognizer *recognizer)
    {
        m_all.removeAll(recognizer);
        m_participants.removeAll(recognizer);
    }
    void cancelPress()
    {
        if (!m_pressing)
            return;
        // Cleared first: handle() then ignores the rest of the press, and a recognizer's action
        // that calls back here returns at once.
        m_pressing = false;
        for (GestureRecognizer *recognizer : participants())
            recognizer->pressCancelled();
    }
    // The recognizers sharing the current (or last) press.
    QList<GestureRecognizer *> participants() const { return livePointers(m_participants); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (!watched->isWidgetType()
            || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
                && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease && type != QEvent::NativeGesture))
            return false;
        // An event a child ignored reaches its parents again (as a copy): it counts once.
        const EventKey key = keyOf(event);
        if (key == m_lastKey)
            return m_lastSwallowed;
        m_lastKey = key;
        m_lastSwallowed = handle(static_cast<QWidget *>(watched), event);
        return m_lastSwallowed;
    }

private:
    // What tells one event from the next. Two events that agree in all these fields count as one,
    // and the second gets the answer of the first without reaching the recognizers.
    struct EventKey {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF globalPosition;
        int detail = 0;
        qreal value = 0;
        bool operator==(const EventKey &other) const
        {
            return type == other.type && timestamp == other.timestamp && globalPosition == other.globalPosition
                   && detail == other.detail && value == other.value;
        }
    };

    GestureDispatcher() = default;

    static EventKey keyOf(QEvent *event)
    {
        EventKey key;
        key.type = event->type();
        if (key.type == QEvent::NativeGesture) {
            const auto *gesture = static_cast<QNativeGestureEvent *>(event);
            key.timestamp = gesture->timestamp();
            key.globalPosition = gesture->globalPosition();
            key.detail = int(gesture->gestureType());
            key.value = gesture->value();
        } else {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            key.timestamp = mouse->timestamp();
            key.globalPosition = mouse->globalPosition();
            // The button that changed sits in the low bits, the buttons held are shifted up by 8:
            // a left press gives 1 | 1 << 8 = 257, its release with nothing held gives 1.
            key.detail = int(mouse->button()) | int(mouse->buttons()) << 8;
        }
        return key;
    }

    bool handle(QWidget *widget, QEvent *event)
    {
        if (event->type() == QEvent::NativeGesture) {
            // Outside a press each native gesture event gathers its own participants; during a
            // press those of the press stay.
            if (!m_pressing)
                m_participants = recognizersAt(widget);
            // Asked before and after the recognizers see the event, so that both the event that
            // begins a gesture and the one that ends it are swallowed. Moves are treated the same
            // way below.
            const bool swallow = anyActiveCancelling();
            for (GestureRecognizer *recognizer : participants()) {
                recognizer->resetIfFinished();
                recognizer->nativeGesture(static_cast<QNativeGestureEvent *>(event));
            }
            return swallow || anyActiveCancelling();
        }
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPointF global = mouse->globalPosition();
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A double click comes as a press and then a double-click event of the same press.
            if (mouse->button() != Qt::LeftButton || (m_pressing && event->type() == QEvent::MouseButtonDblClick))
                return false;
            // A press whose release never came (its widget went away) is over.
            if (m_pressing) {
                for (GestureRecognizer *recognizer : participants())
                    recognizer->pressCancelled();
            }
            m_participants = recognizersAt(widget);
            m_pressing = true;
            // All are reset before the first one hears of the press. pressBegan() may already make
            // a recognizer begin, and setState() then looks at the states of the others, which
            // must not be left over from the last press.
            for (GestureRecognizer *recognizer : participants())
                recognizer->resetIfFinished();
            for (GestureRecognizer *recognizer : participants())
                recognizer->pressBegan(global);
            return false;
        case QEvent::MouseMove: {
            if (!m_pressing || !(mouse->buttons() & Qt::LeftButton))
                return false;
            const bool swallow = anyActiveCancelling();
            for (GestureRecognizer *recognizer : participants())
                recognizer->pressMoved(global);
            return swallow || anyActiveCancelling();
        }
        case QEvent::MouseButtonRelease: {
            if (!m_pressing || mouse->button() != Qt::LeftButton)
                return false;
            // Cleared before the recognizers hear of the release, so cancelCurrentPress() called
            // from one of their actions does nothing.
            m_pressing = false;
            // Asked before pressEnded(), which may end the gesture: the release is kept from the
            // widget when a gesture was active up to now. One that is only recognized at the
            // release, such as a tap, lets it through.
            const bool swallow = anyActiveCancelling();
            for (GestureRecognizer *recognizer : participants())
                recognizer->pressEnded(global);
            // A button whose release was taken would stay pressed.
            if (swallow) {
                if (auto *button = qobject_cast<QAbstractButton *>(widget))
                    button->setDown(false);
            }
            return swallow;
        }
        default:
            return false;
        }
    }

    // Innermost view first, as the press passes outwards.
    QList<QPointer<GestureRecognizer>> recognizersAt(QWidget *widget) const
    {
        // Disabled recognizers are left out here, so one that is switched on during a press joins
        // at the next one.
        QList<QPointer<GestureRecognizer>> found;
        for (QWidget *view = widget; view; view = view->parentWidget()) {
            for (GestureRecognizer *recognizer : livePointers(m_all)) {
                if (recognizer->view() == view && recognizer->isEnabled())
                    found.append(recognizer);
            }
        }
        return found;
    }

    bool anyActiveCancelling() const
    {
        for (GestureRecognizer *recognizer : participants()) {
            if (recognizer->isContinuous() && recognizer->isActive() && recognizer->cancelsTouchesInView())
                return true;
        }
        return false;
    }

    QList<QPointer<GestureRecognizer>> m_all;
    QList<QPointer<GestureRecognizer>> m_participants;
    bool m_installed = false;
    bool m_pressing = false;
    EventKey m_lastKey;
    bool m_lastSwallowed = false;
};

GestureRecognizer::GestureRecognizer(QObject *target, Action action, QObject *parent)
    : GestureRecognizer(false, target, std::move(action), parent)
{
}

GestureRecognizer::GestureRecognizer(bool continuous, QObject *target, Action action, QObject *parent)
    : QObject(parent), m_continuous(continuous)
{
    if (action)
        addTarget(target, std::move(action));
}

GestureRecognizer::~GestureRecognizer()
{
    GestureDispatcher::shared().remove(this);
}

void GestureRecognizer::addTarget(QObject *target, Action action)
{
    // Whether a target was given is stored beside the guarded pointer. A null pointer alone could
    // mean no target, where the action is still sent, or a destroyed one, where it is not.
    m_targets.append({target, target != nullptr, std::move(action)});
}

void GestureRecognizer::addToView(QWidget *view)
{
    if (view == m_view)
        return;
    // Ends a press under way in the old view and takes the recognizer out of the dispatcher before
    // the new view is set.
    removeFromView();
    m_view = view;
    if (!view)
        return;
    if (!parent())
        setParent(view);
    GestureDispatcher::shared().add(this);
}

void GestureRecognizer::removeFromView()
{
    if (!m_view)
        return;
    pressCancelled();
    GestureDispatcher::shared().remove(this);
    m_view = nullptr;
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    if (!enabled)
        pressCancelled();
    m_enabled = enabled;
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer *other)
{
    if (!other || other == this || m_required.contains(other))
        return;
    m_required.append(other);
    connect(other, &GestureRecognizer::stateChanged, this, &GestureRecognizer::requiredChanged);
}

void GestureRecognizer::cancelCurrentPress()
{
    GestureDispatcher::shared().cancelPress();
}

QPointF GestureRecognizer::locationInView(QWidget *view) const
{
    // Without a view there is no window to map into, and the global position is returned.
    QWidget *target = view ? view : (m_view ? m_view->window() : nullptr);
    return target ? target->mapFromGlobal(m_lastGlobalPosition) : m_lastGlobalPosition;
}

QPointF GestureRecognizer::toView(const QPointF &globalPosition) const
{
    return m_view ? m_view->mapFromGlobal(globalPosition) : globalPosition;
}

// A gesture under way ends as cancelled, which its actions are sent for; one still possible fails,
// which only stateChanged reports. A finished recognizer keeps its state.
void GestureRecognizer::touchesCancelled()
{
    if (isActive())
        setState(StateCancelled);
    else if (m_state == StatePossible)
        setState(StateFailed);
}

// Only the step from possible to began or recognized is contested; any other change takes effect
// at once. The contested step first waits for the required recognizers, then asks
// mayLeavePossible(), and ends either in the wanted state or in failed.
void GestureRecognizer::setState(State state)
{
    const State before = m_state;
    if (before == StatePossible && (state == StateBegan || state == StateRecognized)) {
        for (GestureRecognizer *required : livePointers(m_required)) {
            // A required recognizer outside this press has nothing to fail in, so it is not waited
            // for.
            const bool sharesPress = GestureDispatcher::shared().participants().contains(required);
            if (sharesPress && required->m_state == StatePossible) {
                // The recognition is parked: m_state stays possible, and no touches reach the
                // subclass while m_pending is set. A single tap that requires a double tap to fail
                // waits here until the double tap has given up.
                m_pending = state;
                return;
            }
            if (required->m_state == StateBegan || required->m_state == StateChanged
                || required->m_state == StateRecognized)
                state = StateFailed;
        }
        // Comes last, so that the delegate is not asked about a recognition that still waits or
        // has already lost.
        if (state != StateFailed && !mayLeavePossible(state))
            state = StateFailed;
    }
    m_pending = StatePossible;
    m_state = state;
    if (state == StateEnded || state == StateCancelled || state == StateFailed)
        cancelDelays();
    if (state != StateFailed && state != StatePossible)
        sendActions();
    // The winner makes its rivals fail only after its own actions were sent. Each rival goes
    // through its own setState(), whose stateChanged can in turn release a recognizer that waited
    // for that rival.
    if (before == StatePossible && (state == StateBegan || state == StateRecognized)) {
        for (GestureRecognizer *other : GestureDispatcher::shared().participants()) {
            if (other != this && other->m_state == StatePossible && !canRecognizeWith(other))
                other->setState(StateFailed);
        }
    }
    Q_EMIT stateChanged(state);
}

bool GestureRecognizer::mayLeavePossible(State)
{
    if (!m_enabled)
        return false;
    // A gesture already under way wins over one that wants to start later in the same press.
    for (GestureRecognizer *other : GestureDispatcher::shared().participants()) {
        if (other != this && other->isActive() && !canRecognizeWith(other))
            return false;
    }
    GestureRecognizerDelegate *d = delegate();
    return !d || d->gestureRecognizerShouldBegin(this);
}

bool GestureRecognizer::canRecognizeWith(GestureRecognizer *other)
{
    // A yes from either delegate is enough; each is asked with its own recognizer first.
    GestureRecognizerDelegate *mine = delegate();
    GestureRecognizerDelegate *theirs = other->delegate();
    return (mine && mine->shouldRecognizeSimultaneouslyWithGestureRecognizer(this, other))
           || (theirs && theirs->shouldRecognizeSimultaneouslyWithGestureRecognizer(other, this));
}

// Hears of the state changes of the required recognizers; they matter only while a recognition is
// parked.
void GestureRecognizer::requiredChanged(GestureRecognizer::State state)
{
    if (m_pending == StatePossible)
        return;
    if (state == StateBegan || state == StateRecognized) {
        setState(StateFailed);
        return;
    }
    if (state != StateFailed)
        return;
    // With two required recognizers, the first failure finds the other still possible and returns;
    // the second failure gets through. The one that has just failed is not counted, since
    // setState() stores the state before it emits.
    for (GestureRecognizer *required : livePointers(m_required)) {
        if (required->m_state == StatePossible && GestureDispatcher::shared().participants().contains(required))
            return;
    }
    const State waiting = m_pending;
    m_pending = StatePossible;
    // Goes through all the checks again, the delegate included, as if the gesture were recognized
    // now.
    setState(waiting);
}

void GestureRecognizer::sendActions()
{
    QPointer<GestureRecognizer> guard(this);
    // An action may add targets, so the loop runs over a copy; it may also delete the recognizer,
    // which the guard notices before the next action.
    const QList<Target> targets = m_targets;
    for (const Target &target : targets) {
        if (!guard)
            return;
        if (target.action && (!target.hasObject || target.object))
            target.action(this);
    }
}

void GestureRecognizer::resetIfFinished()
{
    if (m_pending != StatePossible)
        return;
    if (m_state == StateEnded || m_state == StateCancelled || m_state == StateFailed) {
        // Set directly and not through setState(), so that neither actions nor stateChanged are
        // sent for the way back.
        m_state = StatePossible;
        cancelDelays();
        reset();
    }
}

void GestureRecognizer::pressBegan(const QPointF &globalPosition)
{
    // Touch and position are kept up even when the subclass is not told, so numberOfTouches() and
    // locationInView() stay right for a recognizer that is finished or waiting.
    m_touching = true;
    m_lastGlobalPosition = globalPosition;
    if (m_pending == StatePossible && m_state == StatePossible)
        touchesBegan(globalPosition);
}

void GestureRecognizer::pressMoved(const QPointF &globalPosition)
{
    m_lastGlobalPosition = globalPosition;
    if (m_pending == StatePossible && (m_state == StatePossible || isActive()))
        touchesMoved(globalPosition);
}

void GestureRecognizer::pressEnded(const QPointF &globalPosition)
{
    m_touching = false;
    m_lastGlobalPosition = globalPosition;
    if (m_pending == StatePossible && (m_state == StatePossible || isActive()))
        touchesEnded(globalPosition);
}

void GestureRecognizer::pressCancelled()
{
    m_touching = false;
    // Dropped here, so that a required recognizer failing after this call no longer sets off the
    // parked recognition.
    m_pending = StatePossible;
    if (m_state == StatePossible || isActive())
        touchesCancelled();
}

void GestureRecognizer::delay(double seconds, const std::function<void()> &call)
{
    DelayedCall::perform(this, seconds, call, DelayName);
}

void GestureRecognizer::cancelDelays()
{
    DelayedCall::cancelPreviousPerformRequests(this, DelayName);
}
