/*
 * Sits as an event filter on the widgets; the first paint event to arrive takes the filters off
 * and queues the call, after which the watcher deletes itself. If the context goes first, the
 * watcher and its timer go too and the function is not called.
 */
#include "PaintWatcher.h"

#include <QEvent>
#include <QTimer>

PaintWatcher::PaintWatcher(QObject *context, std::function<void()> done) : QObject(context), m_done(std::move(done)) {}

void PaintWatcher::afterNextPaint(const QList<QWidget *> &widgets, QObject *context, std::function<void()> done)
{
    auto *watcher = new PaintWatcher(context, std::move(done));
    for (QWidget *widget : widgets) {
        if (!widget)
            continue;
        watcher->m_widgets.append(widget);
        widget->installEventFilter(watcher);
    }
    // With nothing to wait for, the watcher goes without calling done.
    if (watcher->m_widgets.isEmpty())
        watcher->deleteLater();
}

bool PaintWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        for (const QPointer<QWidget> &widget : std::as_const(m_widgets)) {
            if (widget)
                widget->removeEventFilter(this);
        }
        // The paint runs once the filter returns; a zero timer fires after this turn of the loop.
        QTimer::singleShot(0, this, [this] {
            m_done();
            deleteLater();
        });
    }
    return QObject::eventFilter(watched, event);
}
