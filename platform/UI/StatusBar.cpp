/*
 * Draws the clock strip and keeps it current without a repeating timer. Each paint reads the clock
 * afresh, while followMinute schedules one delayed call that repaints and then schedules the next.
 * Showing the widget starts that chain and hiding it cancels it. The activity indicator is a child
 * widget that follows NetworkIndicator's signal separately from the painting.
 */
#include "StatusBar.h"

#include <cmath>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "ActivityIndicatorView.h"
#include "DeviceFrame.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Services/NetworkIndicator.h"

StatusBar::StatusBar(QWidget *parent) : QWidget(parent)
{
    resize(320, Height);
    m_activityIndicator = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->resize(14, 14);
    m_activityIndicator->move(6, (Height - 14) / 2);
    // Lets clicks on the indicator reach the bar, so that they count as taps too.
    m_activityIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    NetworkIndicator &indicator = NetworkIndicator::shared();
    connect(&indicator, &NetworkIndicator::indicatorVisibleChanged, this, &StatusBar::networkActivityChanged);
    // The signal reports only later changes, so the present state is taken over by hand.
    networkActivityChanged(indicator.isIndicatorVisible());
}

void StatusBar::setBarStyle(Application::StatusBarStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    m_activityIndicator->setStyle(style == Application::StatusBarStyle::Default ? ActivityIndicatorView::Style::Gray
                                                                                : ActivityIndicatorView::Style::White);
    m_activityIndicator->resize(14, 14);
    update();
}

bool StatusBar::isNetworkActivityIndicatorVisible() const
{
    return m_activityIndicator->isAnimating();
}

void StatusBar::networkActivityChanged(bool visible)
{
    if (visible)
        m_activityIndicator->startAnimating();
    else
        m_activityIndicator->stopAnimating();
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor text = Qt::white;
    switch (m_style) {
    case Application::StatusBarStyle::Default: {
        painter.fillRect(rect(), DeviceFrame::statusStripGradient(rect()));
        text = QColor(40, 40, 40);
        break;
    }
    case Application::StatusBarStyle::BlackTranslucent:
        painter.fillRect(rect(), QColor(0, 0, 0, 128));
        break;
    case Application::StatusBarStyle::BlackOpaque:
        painter.fillRect(rect(), Qt::black);
        break;
    }
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(text);
    // Kept so that paintedTime() returns what is on screen, which can lag behind the clock until
    // the next repaint.
    m_paintedTime = Clock::now().toLocalTime().toString(QStringLiteral("HH:mm"));
    painter.drawText(rect(), Qt::AlignCenter, m_paintedTime);
}

namespace {
const QString MinuteCallName = QStringLiteral("StatusBarMinute");
} // namespace

void StatusBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followMinute();
}

void StatusBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    DelayedCall::cancelPreviousPerformRequests(this, MinuteCallName);
}

// Local time moves to the next minute with universal time, in every zone of whole quarter hours.
void StatusBar::followMinute()
{
    // Leaves at most one pending call, even if the widget is shown twice in a row.
    DelayedCall::cancelPreviousPerformRequests(this, MinuteCallName);
    const double now = Clock::secondsSince1970();
    // At 125.5 seconds this gives (2 + 1) * 60 - 125.5 = 54.5. Exactly on a minute it gives 60,
    // never 0, so the chain can't spin.
    const double toNextMinute = (std::floor(now / 60.0) + 1.0) * 60.0 - now;
    // The extra hundredth of a second puts the call just past the boundary, so the repaint shows
    // the new minute.
    DelayedCall::perform(this, toNextMinute + 0.01, [this] {
        update();
        followMinute();
    }, MinuteCallName);
}

void StatusBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the bar after pressing on it is no tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
    QWidget::mouseReleaseEvent(event);
}

void StatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_activityIndicator->move(6, (height() - m_activityIndicator->height()) / 2);
}
