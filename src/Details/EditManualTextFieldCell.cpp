/*
 * Lays out a form row with a bold label and a frameless text field, and keeps the key that tells
 * the editor which property the field writes.
 */
#include "EditManualTextFieldCell.h"

#include <QLabel>

#include "UI/TextField.h"

EditManualTextFieldCell::EditManualTextFieldCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(StyleDefault, reuseIdentifier, parent)
    , m_textField(new TextField(contentView()))
{
    QFont font = textLabel()->font();
    font.setBold(true);
    font.setPixelSize(15);
    textLabel()->setFont(font);
    QFont fieldFont = m_textField->font();
    fieldFont.setPixelSize(15);
    m_textField->setFont(fieldFont);
    m_textField->setFrame(false);
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::Text, QColor(56, 84, 135));
    palette.setColor(QPalette::Base, Qt::transparent);
    m_textField->setPalette(palette);
    setSelectionStyle(SelectionStyleNone);
}

void EditManualTextFieldCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // A recycled cell must not write to the property of its former row; the editor gives it a new
    // key when it dresses it.
    m_key.clear();
}

void EditManualTextFieldCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const QRect content = contentView()->rect();
    const int margin = 10;
    textLabel()->setGeometry(margin, 0, kLabelWidth, content.height());
    const int left = margin + kLabelWidth + 4;
    // The field starts at 10 + 96 + 4 = 110, so a content width of 300 leaves it 180; a narrower
    // content than 120 gives zero, not a negative width.
    m_textField->setGeometry(left, (content.height() - 31) / 2, qMax(0, content.width() - left - margin), 31);
}
