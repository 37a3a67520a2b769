/*
 * Swaps the row's icon between its normal and pressed image: each state setter lets the base class
 * store the new state first, then showGlyph() reads it back and redraws.
 */
#include "DetailActionCell.h"

#include <QLabel>

DetailActionCell::DetailActionCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(StyleDefault, reuseIdentifier, parent)
{
}

void DetailActionCell::setGlyphs(const QImage &glyph, const QImage &pressedGlyph)
{
    m_glyph = glyph;
    m_pressedGlyph = pressedGlyph;
    showGlyph();
}

void DetailActionCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    showGlyph();
}

void DetailActionCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    showGlyph();
}

void DetailActionCell::showGlyph()
{
    // Without a pressed image, a pressed row keeps its normal glyph instead of going blank.
    const bool pressed = (isHighlighted() || isSelected()) && !m_pressedGlyph.isNull();
    m_shown = pressed ? m_pressedGlyph : m_glyph;
    if (m_shown.isNull())
        imageView()->clear();
    else
        imageView()->setPixmap(QPixmap::fromImage(m_shown));
}
