/*
 * Fits a single line of text into the label by shrinking the font first and cutting the text with
 * an ellipsis after that. paintEvent compares the results of shownFont and shownText with the
 * label's own and paints by itself only if one differs.
 */
#include "ElidingLabel.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

ElidingLabel::ElidingLabel(QWidget *parent) : QLabel(parent)
{
    // Markup would be measured as raw characters, so text is taken literally.
    setTextFormat(Qt::PlainText);
}

void ElidingLabel::setMinimumFontPixelSize(int pixels)
{
    m_minimumFontPixelSize = pixels;
    update();
}

QFont ElidingLabel::shownFont() const
{
    QFont shown = font();
    if (m_minimumFontPixelSize <= 0 || wordWrap())
        return shown;
    const int width = contentsRect().width();
    // A font set in points has no pixel size (-1), so the resolved one is used.
    int pixels = shown.pixelSize() > 0 ? shown.pixelSize() : QFontInfo(shown).pixelSize();
    // From 17 with a minimum of 12 this stops at the first size that fits, or at 12, where
    // shownText cuts the rest.
    while (pixels > m_minimumFontPixelSize && QFontMetrics(shown).horizontalAdvance(text()) > width) {
        --pixels;
        shown.setPixelSize(pixels);
    }
    return shown;
}

QString ElidingLabel::shownText() const
{
    if (wordWrap() || !pixmap().isNull())
        return text();
    return QFontMetrics(shownFont()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    const QFont drawn = shownFont();
    if (shown == text() && drawn == font()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(drawn);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}
