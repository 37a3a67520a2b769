/*
 * Fits a title to its text and places it on its container. Resize, move and show events run
 * layoutSubviews(), which picks the font, works out the frame and applies it with setGeometry().
 * That call can raise the same events again, so m_inLayout turns nested passes away. Painting uses
 * the font the layout left in the widget and elides text that is still too wide.
 */
#include "ZRNavigationBarTitleLabel.h"

#include <cmath>

#include <QPainter>

#include "UI/Device.h"
#include "UI/NavigationBar.h"

namespace {
QFont titleFont(int pixelSize)
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(pixelSize);
    return font;
}
} // namespace

ZRNavigationBarTitleLabel::ZRNavigationBarTitleLabel(const QRect &frame, QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setFont(titleFont(20));
    setGeometry(frame);
}

QFont ZRNavigationBarTitleLabel::fittedFont() const
{
    // Sizes 20 to 13 are measured against the current width; 12 is returned unmeasured, so the
    // text may still not fit.
    for (int size = 20; size > 12; --size) {
        if (QFontMetricsF(titleFont(size)).horizontalAdvance(text()) <= width())
            return titleFont(size);
    }
    return titleFont(12);
}

void ZRNavigationBarTitleLabel::layoutSubviews()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    setFont(fittedFont());
    QRect frame = geometry();
    bool relayout = false;
    if (!text().isEmpty()) {
        const QFontMetricsF metrics(font());
        const int textWidth = int(std::ceil(
            metrics.boundingRect(QRectF(0, 0, 1000, height()), Qt::TextWrapAnywhere, text()).width()));
        if (Device::currentDevice().isPad() && frame.width() < 50) {
            const int middle = frame.center().x();
            frame.setWidth(textWidth);
            frame.moveLeft(middle - textWidth / 2);
            relayout = true;
        }
        if (frame.width() > textWidth) {
            frame.setWidth(textWidth);
            relayout = true;
        }
    }
    // Sideways the container's middle counts, vertically the label's own: a container 320 wide and
    // a label 101 wide give a left edge of 160 - 50 = 110.
    if (QWidget *container = parentWidget()) {
        const int centreX = int(std::floor(container->width() / 2.0));
        const int centreY = int(std::floor(frame.y() + frame.height() / 2.0));
        frame.moveLeft(centreX - frame.width() / 2);
        frame.moveTop(centreY - frame.height() / 2);
    }
    // Centred on the bar, but never over the back button or the other bar items.
    if (auto *bar = qobject_cast<NavigationBar *>(parentWidget()); bar && !bar->titleArea().isNull()) {
        // The width is cut first. Once the frame fits the area, the move for one edge cannot push
        // it over the other.
        const QRect area = bar->titleArea();
        if (frame.width() > area.width())
            frame.setWidth(area.width());
        if (frame.left() < area.left())
            frame.moveLeft(area.left());
        if (frame.right() > area.right())
            frame.moveRight(area.right());
    }
    setGeometry(frame);
    // Only a width taken from the text asks the bar for a new layout; a move or a cut to the title
    // area does not.
    if (relayout) {
        if (auto *bar = qobject_cast<NavigationBar *>(parentWidget()))
            bar->setNeedsLayout();
    }
    m_inLayout = false;
}

void ZRNavigationBarTitleLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    const QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.setPen(QColor(255, 255, 255, 128));
    painter.drawText(rect().translated(0, 1), Qt::AlignCenter, shown);
    painter.setPen(titleColor());
    painter.drawText(rect(), Qt::AlignCenter, shown);
}

void ZRNavigationBarTitleLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    layoutSubviews();
}

void ZRNavigationBarTitleLabel::moveEvent(QMoveEvent *event)
{
    QLabel::moveEvent(event);
    layoutSubviews();
}

void ZRNavigationBarTitleLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    layoutSubviews();
}
