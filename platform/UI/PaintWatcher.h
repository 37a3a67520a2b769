#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Calls a function once, after the first of the given widgets was painted: the turn of the event
// loop that painted it has ended, so what it shows is on screen. Goes with its context object.
class PaintWatcher final : public QObject {
    Q_OBJECT

public:
    static void afterNextPaint(const QList<QWidget *> &widgets, QObject *context, std::function<void()> done);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PaintWatcher(QObject *context, std::function<void()> done);

    QList<QPointer<QWidget>> m_widgets;
    std::function<void()> m_done;
    bool m_painted = false;
};
