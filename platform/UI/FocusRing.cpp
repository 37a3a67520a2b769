/*
 * Follows the keyboard focus of one window by means of an event filter on the whole application.
 * Key events, focus changes and a resize, move or hide of the ringed widget or the window queue
 * one call of follow(), which works out the area to ring and places this widget over it;
 * paintEvent() then strokes the outline. m_byKeyboard gates all this: follow() shows nothing until
 * a key event in the window has set it.
 */
#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "ScrollView.h"

namespace {
const QColor kRingColour(30, 110, 230);
} // namespace

FocusRing::FocusRing(QWidget *window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("FocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { followLater(); });
}

FocusRing::~FocusRing()
{
    qApp->removeEventFilter(this);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window) {
            m_byKeyboard = true;
            followLater();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window && m_byKeyboard) {
            m_byKeyboard = false;
            hide();
        }
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Hide:
        if (watched == m_target || watched == m_window)
            followLater();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::followLater()
{
    // Several events in one turn end in a single follow().
    if (m_followPending)
        return;
    m_followPending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before follow(), so that a change follow() itself sets off can queue another
        // call.
        m_followPending = false;
        follow();
    }, Qt::QueuedConnection);
}

void FocusRing::follow()
{
    QWidget *focused = m_window ? m_window->focusWidget() : nullptr;
    if (!m_byKeyboard || !focused || focused == m_window || !focused->isVisible() || focused->window() != m_window) {
        hide();
        return;
    }
    m_target = focused;
    QRect area = focused->rect();
    // A list's ring stands inside it, where its edges never cut it.
    if (auto *scroll = qobject_cast<ScrollView *>(focused))
        area = scroll->focusRingRect().adjusted(Width, 1, -Width, -1);
    if (area.isEmpty()) {
        hide();
        return;
    }
    m_ringed = QRect(focused->mapTo(m_window, area.topLeft()), area.size());
    setGeometry(m_ringed.adjusted(-Width, -Width, Width, Width).intersected(m_window->rect()));
    show();
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kRingColour, Width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so with Width 3 the path runs 1.5 pixels outside the area and
    // the stroke covers the band from 0 to 3. Taking off pos() keeps the ring in place when the
    // geometry was cut at the window's edge.
    const QRectF ring = QRectF(m_ringed.translated(-pos())).adjusted(-Width / 2.0, -Width / 2.0, Width / 2.0, Width / 2.0);
    painter.drawRoundedRect(ring, 5, 5);
}
