/*
 * Supplies the content of an alert on top of ButtonPanel. The constructor turns the titles into
 * buttons, buildBox creates the widgets inside an overlay, and placeBox sizes and centres the
 * result. The style is read while the box is built, so a text-input alert needs its style set
 * before that.
 */
#include "AlertView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AlertView::AlertView(const QString &title, const QString &message, const QString &cancelButtonTitle,
                     const QStringList &otherButtonTitles, QObject *parent)
    : ButtonPanel(title, message, parent)
{
    // The test is for null, not for empty: a null title means no cancel button, while an empty but
    // non-null one still adds a button. It is added before the others so that it gets the first
    // index.
    if (!cancelButtonTitle.isNull())
        setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
    for (const QString &other : otherButtonTitles)
        addButtonWithTitle(other);
}

int AlertView::firstOtherButtonIndex() const
{
    // With a cancel button at 0 and two others the answer is 1. With the cancel button alone, 1 is
    // not below the count of 1, so the answer is -1; an alert without buttons gives -1 in the same
    // way.
    const int first = cancelButtonIndex() == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::show()
{
    showOver(nullptr);
}

QList<AlertView *> AlertView::visibleAlertViews()
{
    return visiblePanelsOf<AlertView>();
}

QWidget *AlertView::buildBox(QWidget *overlay)
{
    auto *box = new QWidget(overlay);
    box->setObjectName(QStringLiteral("AlertBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The #AlertBox selector ties background and border to the object name set above, so child
    // widgets do not get a frame of their own.
    box->setStyleSheet(QStringLiteral(
        "#AlertBox { background: rgba(20, 40, 80, 235); border: 2px solid rgba(255, 255, 255, 200);"
        " border-radius: 10px; } QLabel { color: white; }"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    if (!title().isEmpty()) {
        auto *titleLabel = new QLabel(title(), box);
        titleLabel->setObjectName(QStringLiteral("AlertTitle"));
        // Titles and messages carry outside text (imported titles, addresses): never markup.
        titleLabel->setTextFormat(Qt::PlainText);
        QFont font = titleLabel->font();
        font.setBold(true);
        font.setPixelSize(17);
        titleLabel->setFont(font);
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
    }
    if (!message().isEmpty()) {
        auto *messageLabel = new QLabel(message(), box);
        messageLabel->setObjectName(QStringLiteral("AlertMessage"));
        messageLabel->setTextFormat(Qt::PlainText);
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        layout->addWidget(messageLabel);
    }
    if (m_style == Style::PlainTextInput) {
        // The field belongs to the box and is held through a QPointer, so textField() turns null
        // by itself once the box is destroyed.
        m_textField = new QLineEdit(box);
        layout->addWidget(m_textField);
    }
    const QList<QPushButton *> buttons = makeButtons(box);
    // Two buttons sit side by side, any other number one above the other.
    if (buttons.size() == 2) {
        auto *row = new QHBoxLayout;
        row->addWidget(buttons.at(0));
        row->addWidget(buttons.at(1));
        layout->addLayout(row);
    } else {
        for (QPushButton *button : buttons)
            layout->addWidget(button);
    }
    return box;
}

void AlertView::placeBox(QWidget *overlay, QWidget *box)
{
    // At most 284 wide, and at least 10 free on either side in a narrow overlay: an overlay of 320
    // gives 284, one of 280 gives 260.
    const int width = qMin(284, overlay->width() - 20);
    box->setFixedWidth(width);
    // Wrapped labels need their height for this width; the size hint alone cuts long messages.
    const int height = box->hasHeightForWidth() ? box->heightForWidth(width) : box->sizeHint().height();
    // Takes the larger of the two heights, then caps it at the overlay. A box 200 high in an
    // overlay of 480 ends up with its top at 140.
    box->resize(width, qMin(qMax(height, box->sizeHint().height()), overlay->height()));
    box->move((overlay->width() - width) / 2, qMax(0, (overlay->height() - box->height()) / 2));
}
