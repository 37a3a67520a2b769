#include "ActionSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "BarButtonItem.h"

ActionSheet::ActionSheet(const QString &title, const QString &cancelButtonTitle,
                         const QString &destructiveButtonTitle, const QStringList &otherButtonTitles,
                         QObject *parent)
    : ButtonPanel(title, QString(), parent)
{
    if (!destructiveButtonTitle.isNull())
        m_destructiveButtonIndex = addButtonWithTitle(destructiveButtonTitle);
    for (const QString &other : otherButtonTitles) {
        const int index = addButtonWithTitle(other);
        if (m_firstOtherButtonIndex < 0)
            m_firstOtherButtonIndex = index;
    }
    if (!cancelButtonTitle.isNull())
        setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
}

void ActionSheet::showInView(QWidget *view)
{
    showOver(view ? view->window() : nullptr);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem *item, bool)
{
    QWidget *widget = item ? item->barWidget() : nullptr;
    showInView(widget && widget->parentWidget() ? widget : nullptr);
}

QList<ActionSheet *> ActionSheet::visibleActionSheets()
{
    return visiblePanelsOf<ActionSheet>();
}

QWidget *ActionSheet::buildBox(QWidget *overlay)
{
    auto *box = new QWidget(overlay);
    box->setObjectName(QStringLiteral("ActionSheetBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#ActionSheetBox { background: rgba(30, 30, 40, 230); }"
                                      " QLabel { color: #ddd; }"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 12, 16, 16);
    if (!title().isEmpty()) {
        auto *titleLabel = new QLabel(title(), box);
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
    }
    const QList<QPushButton *> buttons = makeButtons(box);
    for (int i = 0; i < buttons.size(); ++i) {
        if (i == m_destructiveButtonIndex)
            buttons.at(i)->setStyleSheet(QStringLiteral("color: white; background: #c0282d;"));
        if (i == cancelButtonIndex())
            layout->addSpacing(6);
        layout->addWidget(buttons.at(i));
    }
    return box;
}

void ActionSheet::placeBox(QWidget *overlay, QWidget *box)
{
    box->setFixedWidth(overlay->width());
    box->adjustSize();
    box->move(0, overlay->height() - box->height());
}
