/*
 * Builds a column of buttons and shows it either along the bottom of a window or, on a tablet, in
 * a popover. m_inPopover carries that choice from makePopover to buildBox and placeBox, and
 * panelWentAway resets it. Dismissing the popover and cancelling by key both end in cancelByKey.
 */
#include "ActionSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "BarButtonItem.h"
#include "Device.h"
#include "ViewController.h"

namespace {
constexpr int PopoverSheetWidth = 272;
} // namespace

ActionSheet::ActionSheet(const QString &title, const QString &cancelButtonTitle,
                         const QString &destructiveButtonTitle, const QStringList &otherButtonTitles,
                         QObject *parent)
    : ButtonPanel(title, QString(), parent)
{
    // A null title means no such button, while an empty one still adds a button. With a
    // destructive button, two others and a cancel button, the indexes are 0, 1 and 2, and 3.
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

void ActionSheet::showFromBarButtonItem(BarButtonItem *item, bool animated)
{
    if (isVisible())
        return;
    QWidget *widget = item ? item->barWidget() : nullptr;
    if (!item || !Device::currentDevice().isPad()) {
        // A bar widget without a parent is a window of its own and no place for a sheet, so null
        // is passed instead.
        showInView(widget && widget->parentWidget() ? widget : nullptr);
        return;
    }
    makePopover()->presentFromBarButtonItem(item, Popover::ArrowDirectionAny, animated);
}

void ActionSheet::showFromRect(const QRect &rect, QWidget *view, bool animated)
{
    if (isVisible())
        return;
    if (!view || !Device::currentDevice().isPad()) {
        showInView(view);
        return;
    }
    makePopover()->presentFromRect(rect, view, Popover::ArrowDirectionAny, animated);
}

Popover *ActionSheet::makePopover()
{
    // Remains of an earlier showing go first; the QPointers are null if those objects are already
    // gone, and deleting null does nothing.
    delete m_popover;
    delete m_popoverContent;
    auto *panel = new QWidget;
    m_popoverContent = new ViewController(this);
    m_popoverContent->setView(panel);
    // Set before showInside, since the box is built and placed differently in a popover.
    m_inPopover = true;
    showInside(panel);
    m_popover = new Popover(m_popoverContent, this);
    m_popover->setDelegate(this);
    // Measured only after showInside has filled the panel; the width is fixed and the height
    // follows the content.
    m_popover->setPopoverContentSize(QSize(PopoverSheetWidth, panel->sizeHint().height()));
    return m_popover;
}

void ActionSheet::panelWentAway()
{
    // Cleared first, so popover() already returns null while the popover is being dismissed.
    m_inPopover = false;
    if (m_popover)
        m_popover->dismissPopoverAnimated(false);
}

void ActionSheet::popoverControllerDidDismissPopover(Popover *)
{
    cancelByKey();
}

void ActionSheet::cancelByKey()
{
    // With a cancel button this counts as a click on it; otherwise the sheet goes away with index
    // -1.
    if (cancelButtonIndex() >= 0)
        clickButtonAtIndex(cancelButtonIndex());
    else
        dismissWithClickedButtonIndex(-1, true);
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
        // Plain text keeps markup characters in a title visible as typed.
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
    }
    const QList<QPushButton *> buttons = makeButtons(box);
    for (int i = 0; i < buttons.size(); ++i) {
        // The cancel button is hidden rather than left out, so the other indexes stay the same and
        // cancelByKey can still click it.
        if (m_inPopover && i == cancelButtonIndex()) {
            buttons.at(i)->hide();
            continue;
        }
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
    if (m_inPopover) {
        auto *fill = new QVBoxLayout(overlay);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(box);
        return;
    }
    // The width is fixed before the height is worked out, because a wrapped title's height depends
    // on it. In an overlay 800 high, a box of 200 then sits at y 600.
    box->setFixedWidth(overlay->width());
    box->adjustSize();
    box->move(0, overlay->height() - box->height());
}
