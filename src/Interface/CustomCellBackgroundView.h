#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

// The background of a grouped table cell: rounded at the top of the first cell, at the bottom of
// the last and all round for a single one.
class CustomCellBackgroundView : public QWidget {
    Q_OBJECT

public:
    enum Position { Top = 0, Middle = 1, Bottom = 2, Single = 3 };
    static constexpr qreal CornerRadius = 10;

    explicit CustomCellBackgroundView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    // 0 top, 1 middle, 2 bottom, anything else a single cell.
    int position() const { return m_position; }
    void setPosition(int position);

    // Everything drawn: the filled area and the stroked outline.
    QPainterPath fillPath() const;
    QPainterPath strokePath() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_borderColor = Qt::gray;
    QColor m_fillColor = Qt::white;
    int m_position = Single;
};
