/*
 * Fills the widget with a gradient built anew at each paint. Colours are held as 32-bit values
 * inside variants, and the points are fractions of the widget's size, so the gradient follows a
 * resize without further calls. Setters store their value and schedule a repaint.
 */
#include "EGOGradientView.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

EGOGradientView::EGOGradientView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
}

void EGOGradientView::setColors(const QVariantList &colors)
{
    m_layerColors.clear();
    for (const QVariant &color : colors) {
        // rgba() keeps alpha but only eight bits per channel. A plain uint from the caller is
        // stored untouched and later read as a colour too.
        if (color.metaType() == QMetaType::fromType<QColor>())
            m_layerColors.append(QVariant::fromValue<uint>(color.value<QColor>().rgba()));
        else
            m_layerColors.append(color);
    }
    update();
}

QVariantList EGOGradientView::colors() const
{
    QVariantList result;
    for (const QVariant &color : m_layerColors) {
        if (color.metaType() == QMetaType::fromType<uint>())
            result.append(QColor::fromRgba(color.value<uint>()));
        else
            result.append(color);
    }
    return result;
}

void EGOGradientView::setLocations(const QList<qreal> &locations)
{
    m_locations = locations;
    update();
}

void EGOGradientView::setStartPoint(const QPointF &point)
{
    m_startPoint = point;
    update();
}

void EGOGradientView::setEndPoint(const QPointF &point)
{
    m_endPoint = point;
    update();
}

void EGOGradientView::setType(const QString &type)
{
    m_type = type;
    update();
}

void EGOGradientView::paintEvent(QPaintEvent *)
{
    QList<QColor> stops;
    for (const QVariant &color : m_layerColors) {
        // Entries that are not colours take no stop, so locations pair up with the remaining
        // colours.
        if (color.metaType() == QMetaType::fromType<uint>())
            stops.append(QColor::fromRgba(color.value<uint>()));
    }
    // A QGradient without stops would paint black to white.
    if (stops.isEmpty())
        return;
    // At 200 by 100, the default points become (100, 0) and (100, 100); a radial gradient then has
    // its centre at the first and a radius of 100.
    const QPointF start(m_startPoint.x() * width(), m_startPoint.y() * height());
    const QPointF end(m_endPoint.x() * width(), m_endPoint.y() * height());
    QGradient gradient = m_type == QLatin1String("radial")
                             ? QGradient(QRadialGradient(start, QLineF(start, end).length()))
                             : QGradient(QLinearGradient(start, end));
    // Three colours with the single location 0.2 land at 0.2, 0.5 and 1; a lone colour without one
    // sits at 0, which avoids dividing by zero.
    for (qsizetype i = 0; i < stops.size(); ++i) {
        // Without locations the colours spread evenly.
        const qreal at = i < m_locations.size() ? m_locations.at(i)
                                                : (stops.size() == 1 ? 0.0 : qreal(i) / (stops.size() - 1));
        // setColorAt() ignores positions outside 0 to 1, so they are bounded first.
        gradient.setColorAt(qBound<qreal>(0, at, 1), stops.at(i));
    }
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}
