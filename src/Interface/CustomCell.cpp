/*
 * Draws a table cell's title in its own label inside the content view. Setters store their value
 * and lay the cell out again, and layoutSubviews() puts text and geometry into the label, while
 * selection and highlight changes only recolour it.
 */
#include "CustomCell.h"

#include <QLabel>

CustomCell::CustomCell(CellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setAccessoryType(AccessoryNone);
    m_titleLabel = new QLabel(contentView());
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setGeometry(0, 0, 0, 0);
    m_titleLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_titleLabel->setAutoFillBackground(false);
    QFont font = m_titleLabel->font();
    font.setBold(true);
    font.setPixelSize(14);
    m_titleLabel->setFont(font);
    updateTitleColour();
}

void CustomCell::setTitle(const QString &title)
{
    m_title = title;
    // The label receives its text in layoutSubviews() only, so the layout is run right away.
    layoutSubviews();
}

void CustomCell::setNumberOfLines(int lines)
{
    m_numberOfLines = lines;
    m_titleLabel->setWordWrap(lines != 1);
    layoutSubviews();
}

void CustomCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    // Has to follow the base call, since updateTitleColour() reads the selection state back from
    // the cell.
    updateTitleColour();
}

void CustomCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    updateTitleColour();
}

void CustomCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    // The constructor calls setAccessoryType() before the label exists; a layout at that moment
    // must stop here.
    if (!m_titleLabel)
        return;
    const QRect content = contentView()->rect();
    m_titleLabel->setGeometry(content.left() + 40, 8, content.width(), m_numberOfLines == 2 ? 50 : 30);
    m_titleLabel->setText(m_title);
}

// Black, white while the row is lit.
void CustomCell::updateTitleColour()
{
    const bool lit = (isSelected() || isHighlighted()) && selectionStyle() != SelectionStyleNone;
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, lit ? Qt::white : Qt::black);
    m_titleLabel->setPalette(palette);
}
