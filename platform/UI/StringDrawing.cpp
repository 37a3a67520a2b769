/*
 * Measures and draws wrapped text. Both public methods take their lines from layoutLines, so a
 * size measured for a box agrees with what is drawn in it. layoutLines answers from a cache and
 * calls breakLines only for a new combination of text, font and box.
 */
#include "StringDrawing.h"

#include <cmath>

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QStringList>
#include <QTextLayout>

namespace {

QStringList breakLines(const QString &text, const QFont &font, const QSizeF &constraint);

// The lines of the text within the box, the last one elided when text is left over. Lists and
// grids draw the same few texts in the same boxes frame after frame: their lines are kept.
QStringList layoutLines(const QString &text, const QFont &font, const QSizeF &constraint)
{
    constexpr int kKeptTexts = 1000;
    // One cache per thread, so no lock is needed. Each entry has the default cost of 1, which
    // makes the limit 1000 texts.
    thread_local QCache<QString, QStringList> kept(kKeptTexts);
    const QString key = font.key() + QLatin1Char('\x1f') + QString::number(constraint.width()) + QLatin1Char('x')
                        + QString::number(constraint.height()) + QLatin1Char('\x1f') + text;
    if (const QStringList *lines = kept.object(key))
        return *lines;
    QStringList lines = breakLines(text, font, constraint);
    // The cache owns this copy and may drop it on any insert, which is why callers get a list by
    // value.
    kept.insert(key, new QStringList(lines));
    return lines;
}

QStringList breakLines(const QString &text, const QFont &font, const QSizeF &constraint)
{
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.lineSpacing();
    // At least one line is kept even in a box too low for it: with a spacing of 16, height 50
    // gives 3 lines and height 10 gives 1.
    const int maxLines = std::max(1, int(std::floor(constraint.height() / lineHeight)));
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(constraint.width());
        if (lines.size() == maxLines - 1) {
            // The last line that fits takes the rest of the text, cut at the box's width.
            const QString rest = text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, constraint.width());
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

QSizeF StringDrawing::sizeWithFont(const QString &text, const QFont &font, const QSizeF &constraint)
{
    if (text.isEmpty() || constraint.width() <= 0)
        return {};
    const QFontMetricsF metrics(font);
    const QStringList lines = layoutLines(text, font, constraint);
    qreal width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Rounded up so that the text fits a box of this width, but never wider than the constraint.
    return {std::min(std::ceil(width), constraint.width()), lines.size() * metrics.lineSpacing()};
}

void StringDrawing::drawInRect(QPainter &painter, const QString &text, const QFont &font, const QRectF &rect)
{
    if (text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    // drawText at a point places the baseline there, so the first line starts one ascent below the
    // top.
    qreal y = rect.top() + metrics.ascent();
    for (const QString &line : layoutLines(text, font, QSizeF(rect.width(), std::max(rect.height(), metrics.lineSpacing())))) {
        painter.drawText(QPointF(rect.left(), y), line);
        y += metrics.lineSpacing();
    }
    painter.restore();
}
