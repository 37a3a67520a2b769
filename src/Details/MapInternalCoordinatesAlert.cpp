/*
 * Slips a pair of text fields into the box that AlertView builds. The placeholders are copied into
 * the fields at that moment, so setPlaceholders has to run before the box is built.
 */
#include "MapInternalCoordinatesAlert.h"

#include <QLayout>

MapInternalCoordinatesAlert::MapInternalCoordinatesAlert(const QString &title, const QString &cancelButtonTitle,
                                                         const QStringList &otherButtonTitles, QObject *parent)
    : AlertView(title, QString(), cancelButtonTitle, otherButtonTitles, parent)
{}

void MapInternalCoordinatesAlert::setPlaceholders(const QString &first, const QString &second)
{
    m_firstPlaceholder = first;
    m_secondPlaceholder = second;
}

QWidget *MapInternalCoordinatesAlert::buildBox(QWidget *overlay)
{
    QWidget *box = AlertView::buildBox(overlay);
    auto *layout = qobject_cast<QBoxLayout *>(box->layout());
    // Above the buttons, which the alert puts last.
    const int at = layout ? std::max(0, layout->count() - (numberOfButtons() == 2 ? 1 : numberOfButtons())) : 0;
    const auto makeField = [box](const QString &placeholder) {
        auto *field = new QLineEdit(box);
        field->setPlaceholderText(placeholder);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
        field->setEchoMode(QLineEdit::Normal);
        return field;
    };
    m_first = makeField(m_firstPlaceholder);
    m_second = makeField(m_secondPlaceholder);
    if (layout) {
        // Both go in at the same index, the second first, so the first ends up above it. Two
        // buttons count as one layout entry, other numbers as one each: five entries give index 4
        // with two buttons, 2 with three.
        layout->insertWidget(at, m_second);
        layout->insertWidget(at, m_first);
    }
    m_first->setFocus();
    return box;
}
