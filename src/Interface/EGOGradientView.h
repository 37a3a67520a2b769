#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QWidget>

// A view filled with a gradient: colours at locations between a start and an end point in the unit
// square, axial ("axial") by default, or "radial".
class EGOGradientView : public QWidget {
    Q_OBJECT

public:
    explicit EGOGradientView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    // QColor entries become drawing colours (QRgb as uint); anything else is kept as it is, in order.
    void setColors(const QVariantList &colors);
    // The colours as QColor again; other entries as they were.
    QVariantList colors() const;
    // What the drawing uses.
    QVariantList layerColors() const { return m_layerColors; }

    QList<qreal> locations() const { return m_locations; }
    void setLocations(const QList<qreal> &locations);
    QPointF startPoint() const { return m_startPoint; }
    void setStartPoint(const QPointF &point);
    QPointF endPoint() const { return m_endPoint; }
    void setEndPoint(const QPointF &point);
    QString type() const { return m_type; }
    void setType(const QString &type);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantList m_layerColors;
    QList<qreal> m_locations;
    QPointF m_startPoint{0.5, 0.0};
    QPointF m_endPoint{0.5, 1.0};
    QString m_type = QStringLiteral("axial");
};
