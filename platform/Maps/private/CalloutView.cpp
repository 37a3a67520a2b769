/*
 * Lays out and paints a speech bubble with a title, an optional subtitle and up to two accessory
 * widgets. setContent stores the texts and makes the accessories children, pointAt then sizes and
 * places the bubble around them, and paintEvent uses the arrow position that pointAt left in
 * m_arrowX. pointAt and paintEvent both work out the room for accessories from the same padding
 * and sizes, so a change to one must be made in the other. releaseAccessories has to come before
 * the callout is destroyed, or Qt deletes the accessories with it.
 */
#include "CalloutView.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPadding = 8;
constexpr int kMaximumTextWidth = 220;

QFont titleFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

QFont subtitleFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

// A widget without a valid size hint counts with its current size. The cap of 40 keeps it within
// the bubble's height of 46. Null gives an invalid size of width -1, so callers check the pointer
// before adding the width.
QSize accessorySize(const QWidget *accessory)
{
    if (!accessory)
        return {};
    const QSize hint = accessory->sizeHint();
    return hint.isValid() ? hint.boundedTo(QSize(40, 40)) : accessory->size().boundedTo(QSize(40, 40));
}

} // namespace

CalloutView::CalloutView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void CalloutView::setContent(const QString &title, const QString &subtitle, QWidget *left, QWidget *right)
{
    m_title = title;
    m_subtitle = subtitle;
    m_left = left;
    m_right = right;
    for (QWidget *accessory : {left, right}) {
        if (accessory) {
            accessory->setParent(this);
            // Changing the parent hides a widget, so it must be shown again.
            accessory->show();
        }
    }
    update();
}

void CalloutView::releaseAccessories(QWidget *owner)
{
    for (QWidget *accessory : {m_left.data(), m_right.data()}) {
        // An accessory that has since been given another parent is left alone, and a deleted one
        // reads as null through its QPointer.
        if (accessory && accessory->parent() == this) {
            accessory->hide();
            accessory->setParent(owner);
        }
    }
    m_left = nullptr;
    m_right = nullptr;
}

void CalloutView::pointAt(const QPoint &anchor)
{
    const QFontMetrics titleMetrics(titleFont(font()));
    const QFontMetrics subtitleMetrics(subtitleFont(font()));
    const int textWidth = std::min(kMaximumTextWidth, std::max(titleMetrics.horizontalAdvance(m_title),
                                                               subtitleMetrics.horizontalAdvance(m_subtitle)));
    const QSize leftSize = accessorySize(m_left), rightSize = accessorySize(m_right);
    int width = kPadding + textWidth + kPadding;
    if (m_left)
        width += leftSize.width() + kPadding;
    if (m_right)
        width += rightSize.width() + kPadding;
    // Text 100 wide with a right accessory 24 wide gives 8 + 100 + 8 + 24 + 8 = 148. The minimum
    // of 60 also keeps the arrow's range below, 14 to width - 14, from turning inside out.
    width = std::max(width, 60);
    const int available = parentWidget() ? parentWidget()->width() : width;
    // The inner max keeps the upper bound from falling below 4, which std::clamp does not allow; a
    // bubble too wide for its parent then starts at 4. With width 148, a parent of 320 and the
    // anchor at x 20, left is 4 and the arrow sits at 16, still on the anchor.
    const int left = std::clamp(anchor.x() - width / 2, 4, std::max(4, available - width - 4));
    setGeometry(left, anchor.y() - BubbleHeight - ArrowHeight, width, BubbleHeight + ArrowHeight);
    m_arrowX = std::clamp(anchor.x() - left, 14, width - 14);
    int x = kPadding;
    if (m_left) {
        m_left->setGeometry(QRect(QPoint(x, (BubbleHeight - leftSize.height()) / 2), leftSize));
        x += leftSize.width() + kPadding;
    }
    if (m_right)
        m_right->setGeometry(QRect(QPoint(width - kPadding - rightSize.width(), (BubbleHeight - rightSize.height()) / 2),
                                   rightSize));
    update();
}

void CalloutView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bubble(0.5, 0.5, width() - 1, BubbleHeight - 1);
    QPainterPath path;
    path.addRoundedRect(bubble, 8, 8);
    QPainterPath arrow;
    // The arrow's base reaches 1 into the bubble so that the union has a single outline with no
    // line between the two.
    arrow.moveTo(m_arrowX - 9, bubble.bottom() - 1);
    arrow.lineTo(m_arrowX, height() - 0.5);
    arrow.lineTo(m_arrowX + 9, bubble.bottom() - 1);
    arrow.closeSubpath();
    path = path.united(arrow);
    painter.setPen(QPen(QColor(0, 0, 0, 70), 1));
    painter.setBrush(QColor(255, 255, 255, 245));
    painter.drawPath(path);

    int textLeft = kPadding;
    if (m_left)
        textLeft += accessorySize(m_left).width() + kPadding;
    int textRight = width() - kPadding;
    if (m_right)
        textRight -= accessorySize(m_right).width() + kPadding;
    const QRect textArea(textLeft, 4, std::max(0, textRight - textLeft), BubbleHeight - 8);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    const QFont title = titleFont(font());
    painter.setFont(title);
    const QFontMetrics titleMetrics(title);
    if (m_subtitle.isEmpty()) {
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         titleMetrics.elidedText(m_title, Qt::ElideRight, textArea.width()));
        return;
    }
    // The title sits at the bottom of the upper half and the subtitle at the top of the lower one,
    // so they meet in the middle: upper covers rows 5 to 23 and lower starts at 25.
    const QRect upper(textArea.left(), textArea.top() + 1, textArea.width(), textArea.height() / 2);
    painter.drawText(upper, Qt::AlignBottom | Qt::AlignLeft, titleMetrics.elidedText(m_title, Qt::ElideRight, upper.width()));
    const QFont subtitle = subtitleFont(font());
    painter.setFont(subtitle);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    const QRect lower(textArea.left(), upper.bottom() + 2, textArea.width(), textArea.height() / 2);
    painter.drawText(lower, Qt::AlignTop | Qt::AlignLeft,
                     QFontMetrics(subtitle).elidedText(m_subtitle, Qt::ElideRight, lower.width()));
}
