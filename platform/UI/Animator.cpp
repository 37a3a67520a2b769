/*
 * Runs timed changes and reports their end. Durations are converted in one place, so a single
 * switch turns all later calls into immediate changes. The property and progress animations are
 * children of the object they serve and delete themselves when they stop; the two fades cover a
 * widget with a snapshot and animate the snapshot's opacity through the same path. Completions are
 * queued on the application object, and a weak pointer drops them when their guard has died.
 */
#include "Animator.h"

#include <cmath>

#include <QCoreApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

#include "private/SnapshotView.h"

namespace {
// Read when an animation is started; one already running keeps its duration.
bool s_durationsZero = false;
// The snapshot of a fade under way, kept on the faded widget.
constexpr const char *FadeSnapshotProperty = "dederuFadeSnapshot";

SnapshotView *snapshotOver(QWidget *widget)
{
    // A top-level widget has no parent to stand in; the snapshot then lies inside it.
    QWidget *host = widget->parentWidget() ? widget->parentWidget() : widget;
    auto *snapshot = new SnapshotView(widget->grab(), host);
    // The geometry is in the host's coordinates: the widget's own frame when the snapshot is a
    // sibling, its rect from the origin when the snapshot is a child.
    snapshot->setGeometry(host == widget ? widget->rect() : widget->geometry());
    snapshot->raise();
    snapshot->show();
    return snapshot;
}
} // namespace

void Animator::setDurationsZero(bool zero)
{
    s_durationsZero = zero;
}

bool Animator::durationsZero()
{
    return s_durationsZero;
}

int Animator::milliseconds(double seconds)
{
    // Written as a negation so that NaN counts as zero too, along with negative values. Below,
    // 0.35 becomes 350, and 0.0004 rounds to 0 and so takes the immediate path as well.
    if (s_durationsZero || !(seconds > 0))
        return 0;
    return int(std::lround(seconds * 1000.0));
}

void Animator::complete(QObject *guard, Completion completion)
{
    if (!completion)
        return;
    QPointer<QObject> alive(guard);
    // A null QPointer cannot tell "no guard was given" from "the guard was destroyed", so the
    // first case is remembered here. Without a guard the completion runs in any case.
    const bool guarded = guard != nullptr;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, guarded, completion = std::move(completion)] {
            if (!guarded || alive)
                completion();
        },
        Qt::QueuedConnection);
}

QPropertyAnimation *Animator::animate(QObject *target, const QByteArray &property, const QVariant &to,
                                      double seconds, Completion completion, const QEasingCurve &curve)
{
    const int ms = milliseconds(seconds);
    if (ms == 0) {
        target->setProperty(property.constData(), to);
        complete(target, std::move(completion));
        return nullptr;
    }
    // No start value is set, so the animation begins at the property's value at the time it
    // starts.
    auto *animation = new QPropertyAnimation(target, property, target);
    animation->setDuration(ms);
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    // finished comes when the animation reaches its end, not when it is stopped early, so an early
    // stop brings no completion. It fires once, which is why the completion may be moved out of
    // the lambda.
    if (completion)
        QObject::connect(animation, &QAbstractAnimation::finished, target,
                         [target, completion = std::move(completion)]() mutable { complete(target, std::move(completion)); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QVariantAnimation *Animator::drive(QObject *owner, double seconds, Step step, Completion completion,
                                   const QEasingCurve &curve)
{
    const int ms = milliseconds(seconds);
    if (ms == 0) {
        if (step)
            step(1.0);
        complete(owner, std::move(completion));
        return nullptr;
    }
    auto *animation = new QVariantAnimation(owner);
    animation->setDuration(ms);
    // The easing curve bends the progress passed to step: with the default curve, a quarter of the
    // time gives 0.125, not 0.25.
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(curve);
    if (step)
        QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                         [step](const QVariant &value) { step(value.toReal()); });
    if (completion)
        QObject::connect(animation, &QAbstractAnimation::finished, owner,
                         [owner, completion = std::move(completion)]() mutable { complete(owner, std::move(completion)); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void Animator::fade(QWidget *widget, bool in, double seconds, Completion completion)
{
    // Without a parent the snapshot would be a child of the widget and vanish when the widget is
    // hidden below, so such a widget switches at once.
    if (milliseconds(seconds) == 0 || !widget->parentWidget()) {
        widget->setVisible(in);
        complete(widget, std::move(completion));
        return;
    }
    SnapshotView *snapshot = snapshotOver(widget);
    snapshot->setOpacity(in ? 0 : 1);
    // Lets cancelFade find the snapshot. The pointer is weak, so it reads as null after the
    // snapshot is deleted at the end of the fade.
    widget->setProperty(FadeSnapshotProperty, QVariant::fromValue(QPointer<QObject>(snapshot)));
    // Hidden in both directions, so that the real widget does not show through the
    // half-transparent snapshot.
    widget->hide();
    QPointer<QWidget> target(widget);
    QPointer<SnapshotView> guard(snapshot);
    // Here animate guards the snapshot, not the widget, so the widget's life is checked
    // separately. The widget gets its final visibility before the snapshot goes, which leaves no
    // gap between them.
    animate(snapshot, "opacity", in ? 1.0 : 0.0, seconds, [target, guard, in, completion = std::move(completion)] {
        if (target)
            target->setVisible(in);
        if (guard)
            guard->deleteLater();
        if (target && completion)
            completion();
    });
}

void Animator::cancelFade(QWidget *widget)
{
    if (!widget)
        return;
    // Null when no fade was started or the last one has finished; deleting null does nothing.
    const QPointer<QObject> snapshot = widget->property(FadeSnapshotProperty).value<QPointer<QObject>>();
    widget->setProperty(FadeSnapshotProperty, QVariant());
    // Its animation, and with it the end of the fade, goes with the snapshot.
    delete snapshot.data();
}

void Animator::crossFade(QWidget *widget, double seconds, const Completion &change, Completion completion)
{
    if (milliseconds(seconds) == 0) {
        if (change)
            change();
        complete(widget, std::move(completion));
        return;
    }
    // Must be grabbed before change runs, or it would show the new look.
    SnapshotView *snapshot = snapshotOver(widget);
    if (change)
        change();
    // change may have added or raised widgets above the snapshot.
    snapshot->raise();
    QPointer<QWidget> target(widget);
    QPointer<SnapshotView> guard(snapshot);
    animate(snapshot, "opacity", 0.0, seconds, [target, guard, completion = std::move(completion)] {
        if (guard)
            guard->deleteLater();
        if (target && completion)
            completion();
    });
}
