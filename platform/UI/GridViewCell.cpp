/*
 * Shows a grid item's pressed or selected state and reports the mouse to the grid around it. The
 * setters for style, selection and highlight all lead to updateLit(), which folds the three into
 * one lit flag; that flag decides whether the box is painted and when subviews take or give back
 * their "highlighted" value. The mouse handlers change no state themselves: they pass press and
 * release to the GridView found through the parents.
 */
#include "GridViewCell.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QMetaProperty>
#include <QPainter>
#include <QResizeEvent>

#include "GridView.h"
#include "private/CellAccessible.h"

namespace {
constexpr char HighlightedProperty[] = "highlighted";
constexpr qreal SelectionRadius = 8;

// Asks the meta-object, so the property must be declared by the widget's class or a base; one only
// set dynamically is not found, and a read-only one does not count.
bool hasHighlightedProperty(const QWidget *widget)
{
    const QMetaObject *meta = widget->metaObject();
    const int index = meta->indexOfProperty(HighlightedProperty);
    return index >= 0 && meta->property(index).isWritable();
}

// Top and bottom colours of the selection box.
std::pair<QColor, QColor> selectionColors(GridViewCell::SelectionStyle style)
{
    switch (style) {
    case GridViewCell::SelectionStyle::Blue:
        return {QColor(5, 140, 245), QColor(1, 93, 230)};
    case GridViewCell::SelectionStyle::Gray:
        return {QColor(180, 180, 180), QColor(130, 130, 130)};
    case GridViewCell::SelectionStyle::BlueGray:
        return {QColor(150, 170, 196), QColor(96, 120, 152)};
    case GridViewCell::SelectionStyle::None:
        break;
    }
    return {};
}
} // namespace

GridViewCell::GridViewCell(const QRect &frame, const QString &reuseIdentifier, QWidget *parent)
    : QWidget(parent), m_reuseIdentifier(reuseIdentifier)
{
    CellAccessible::install();
    setGeometry(frame);
    m_contentView = new QWidget(this);
    // Qt holds back the resize event of a hidden widget until it is shown, so the content view
    // gets its first size here.
    m_contentView->setGeometry(rect());
}

GridViewCell::~GridViewCell() = default;

void GridViewCell::setSelectionStyle(SelectionStyle style)
{
    if (style == m_selectionStyle)
        return;
    m_selectionStyle = style;
    updateLit();
    // From Blue to Gray on a lit cell updateLit() returns early, and only this call brings the new
    // colours.
    update();
}

void GridViewCell::setSelected(bool selected, bool)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateLit();
}

void GridViewCell::setHighlighted(bool highlighted, bool)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    updateLit();
}

// Goes through the setters so that a lit cell also gives its subviews their old values back.
void GridViewCell::prepareForReuse()
{
    setHighlighted(false);
    setSelected(false);
}

bool GridViewCell::isLit() const
{
    return (m_selected || m_highlighted) && m_selectionStyle != SelectionStyle::None;
}

void GridViewCell::updateLit()
{
    const bool lit = isLit();
    // A press on a selected cell leaves it lit and stops here. Storing again would save the lit
    // value, true, as the one to put back.
    if (lit == m_lit)
        return;
    m_lit = lit;
    if (lit) {
        const QList<QWidget *> subviews = findChildren<QWidget *>();
        for (QWidget *subview : subviews) {
            if (!hasHighlightedProperty(subview))
                continue;
            m_subviewHighlights.append({subview, subview->property(HighlightedProperty).toBool()});
            subview->setProperty(HighlightedProperty, true);
        }
    } else {
        for (const auto &[subview, wasHighlighted] : std::as_const(m_subviewHighlights)) {
            if (subview)
                subview->setProperty(HighlightedProperty, wasHighlighted);
        }
        m_subviewHighlights.clear();
    }
    update();
}

// Null unless the parent is a GridView's content view; the mouse handlers then accept the event
// and do nothing more.
GridView *GridViewCell::gridView() const
{
    QWidget *content = parentWidget();
    auto *grid = content ? qobject_cast<GridView *>(content->parentWidget()) : nullptr;
    return grid && grid->contentView() == content ? grid : nullptr;
}

void GridViewCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (GridView *grid = gridView())
        grid->cellPressed(this);
}

void GridViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Qt sends the release to the widget that took the press, even with the pointer outside it,
    // hence the check of the position.
    if (GridView *grid = gridView())
        grid->cellReleased(this, rect().contains(event->position().toPoint()));
}

void GridViewCell::paintEvent(QPaintEvent *)
{
    if (!m_lit)
        return;
    const auto [top, bottom] = selectionColors(m_selectionStyle);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SelectionRadius, SelectionRadius);
}

void GridViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_contentView->setGeometry(rect());
}
