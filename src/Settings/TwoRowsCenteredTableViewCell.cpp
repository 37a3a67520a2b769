/*
 * Shows one wrapped, centred text in a cell that cannot be selected. The label is made once in the
 * constructor, emptied by prepareForReuse and fitted to the content view at each layout, so a
 * caller only has to set its text.
 */
#include "TwoRowsCenteredTableViewCell.h"

#include <QLabel>

namespace {

constexpr int kMargin = 10;

} // namespace

TwoRowsCenteredTableViewCell::TwoRowsCenteredTableViewCell(QWidget *parent)
    : TableViewCell(StyleDefault, reuseIdentifier(), parent)
{
    setAccessoryType(AccessoryNone);
    setAccessoryView(nullptr);
    setSelectionStyle(SelectionStyleNone);
    m_rowTextLabel = new QLabel(contentView());
    m_rowTextLabel->setAlignment(Qt::AlignCenter);
    m_rowTextLabel->setWordWrap(true);
    // Names come from other devices: never read as markup.
    m_rowTextLabel->setTextFormat(Qt::PlainText);
    QFont font = m_rowTextLabel->font();
    font.setPixelSize(15);
    m_rowTextLabel->setFont(font);
}

QString TwoRowsCenteredTableViewCell::reuseIdentifier()
{
    return QStringLiteral("twoRowsCenteredTableViewCellIdentifier");
}

void TwoRowsCenteredTableViewCell::prepareForReuse()
{
    // The label belongs to this class, so it is emptied here; otherwise a recycled row could show
    // its former text.
    TableViewCell::prepareForReuse();
    m_rowTextLabel->clear();
}

void TwoRowsCenteredTableViewCell::layoutSubviews()
{
    // Runs first because the label is measured from the content view: at a width of 300 the label
    // starts at 10 and is 280 wide.
    TableViewCell::layoutSubviews();
    // The base lays out while it is made, before the label exists.
    if (m_rowTextLabel)
        m_rowTextLabel->setGeometry(contentView()->rect().adjusted(kMargin, 0, -kMargin, 0));
}
