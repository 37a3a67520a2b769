#pragma once

#include <functional>

#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>

class QObject;
class QPropertyAnimation;
class QVariantAnimation;
class QWidget;

// The one place screens animate: property animations, a progress driver, fades and a snapshot
// cross-fade. Completions always come on a later turn of the event loop, never inside the call,
// even with zero durations; tests switch every duration to zero.
class Animator final {
public:
    using Completion = std::function<void()>;
    using Step = std::function<void(qreal progress)>;
    Animator() = delete;

    static void setDurationsZero(bool zero);
    static bool durationsZero();
    // Milliseconds for a duration in seconds; 0 while durations are switched to zero.
    static int milliseconds(double seconds);

    // Animates a Qt property of the target to the value; the animation belongs to the target and
    // ends with it (no completion then). Null when the duration is zero: the value is set at once.
    static QPropertyAnimation *animate(QObject *target, const QByteArray &property, const QVariant &to,
                                       double seconds, Completion completion = {},
                                       const QEasingCurve &curve = QEasingCurve::InOutQuad);
    // Calls step with a progress from 0 to 1 over the duration (once with 1 when it is zero).
    static QVariantAnimation *drive(QObject *owner, double seconds, Step step, Completion completion = {},
                                    const QEasingCurve &curve = QEasingCurve::InOutQuad);

    // Fades a widget in (shown at the end) or out (hidden at the end) by painting a snapshot of it
    // with changing opacity, so no graphics effect is ever nested inside another.
    static void fade(QWidget *widget, bool in, double seconds, Completion completion = {});
    // Ends a fade of the widget under way where it is: the widget keeps the visibility it has now
    // and the fade's completion never comes.
    static void cancelFade(QWidget *widget);
    // Takes a snapshot of the widget, runs change, then fades the snapshot out over the new look.
    static void crossFade(QWidget *widget, double seconds, const Completion &change, Completion completion = {});

    // Runs the completion on a later turn of the event loop, unless the guard is gone by then.
    static void complete(QObject *guard, Completion completion);
};
