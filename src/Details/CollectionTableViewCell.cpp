#include "CollectionTableViewCell.h"

#include <QLabel>
#include <QValidator>

#include "UI/TextField.h"

namespace {

// Refuses a change whole (typed or pasted) when the title would grow beyond the limit.
class TitleLengthValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override
    {
        return input.size() <= CollectionTableViewCell::kMaxTitleLength ? Acceptable : Invalid;
    }
};

constexpr int kCountWidth = 56;
constexpr int kMargin = 10;

} // namespace

CollectionTableViewCell::CollectionTableViewCell(QWidget *parent)
    : TableViewCell(StyleDefault, QString::fromLatin1(kReuseIdentifier), parent)
{
    m_textField = new TextField(contentView());
    m_textField->setFrame(false);
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_textField->setReturnKeyType(TextField::ReturnKeyType::Done);
    m_textField->setValidator(new TitleLengthValidator(m_textField));
    QFont titleFont = m_textField->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(17);
    m_textField->setFont(titleFont);
    m_textField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: black; }"
                                              "QLineEdit:disabled { color: black; }"));
    m_textField->setEnabled(false);

    m_label = new QLabel(contentView());
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont countFont = m_label->font();
    countFont.setPixelSize(15);
    m_label->setFont(countFont);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, QColor(56, 84, 135));
    m_label->setPalette(palette);
}

void CollectionTableViewCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    m_collection.reset();
}

void CollectionTableViewCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const QRect content = contentView()->rect();
    // Beside the delete button the row is narrow: the count takes only the room its figures need,
    // and the name the rest.
    const int countWidth = showingDeleteConfirmation()
                               ? qMin(kCountWidth, m_label->fontMetrics().horizontalAdvance(m_label->text()) + kMargin)
                               : kCountWidth;
    const int countLeft = content.width() - kMargin - countWidth;
    m_label->setGeometry(countLeft, 0, countWidth, content.height());
    m_textField->setGeometry(kMargin, (content.height() - 31) / 2, qMax(0, countLeft - 2 * kMargin), 31);
    // A title wider than a narrowed row (the delete button showing) reads from its start; the field
    // would keep its end in view, where the cursor stands.
    if (!m_textField->isEnabled())
        m_textField->home(false);
}
