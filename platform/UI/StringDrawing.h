#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;
class QPointF;
class QRectF;

// Measuring and drawing text in a box the way the design's views do: words wrap onto as many lines
// as the box height holds, and the last line that fits ends in an ellipsis when text is left over.
// A box one line high gives one line cut at its end.
class StringDrawing final {
public:
    StringDrawing() = delete;

    // The size the text takes in the box: the widest line and the lines' height; empty for no text.
    static QSizeF sizeWithFont(const QString &text, const QFont &font, const QSizeF &constraint);
    // Draws the text left aligned from the rectangle's top left, cut as sizeWithFont measures it.
    static void drawInRect(QPainter &painter, const QString &text, const QFont &font, const QRectF &rect);
};
