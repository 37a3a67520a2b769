#pragma once

#include <QStringList>

#include "ButtonPanel.h"
#include "Popover.h"

class BarButtonItem;
class ViewController;

// A column of buttons rising from the bottom: the destructive button first (index 0) when there
// is one, the other buttons in order, the cancel button last. Shown from a bar item on a tablet it
// appears in a popover at the item instead, without its cancel button: a tap outside counts as the
// cancel button (index -1 without one).
class ActionSheet : public ButtonPanel, private PopoverDelegate {
    Q_OBJECT

public:
    ActionSheet(const QString &title, const QString &cancelButtonTitle, const QString &destructiveButtonTitle,
                const QStringList &otherButtonTitles, QObject *parent = nullptr);

    int destructiveButtonIndex() const { return m_destructiveButtonIndex; }
    // -1 without other buttons.
    int firstOtherButtonIndex() const { return m_firstOtherButtonIndex; }

    // Over the window of the view (the key window when null).
    void showInView(QWidget *view);
    void showFromBarButtonItem(BarButtonItem *item, bool animated);
    // On a tablet in a popover pointing at the rectangle (in the view's coordinates), like a sheet
    // shown from a bar item; on a phone over the view's window.
    void showFromRect(const QRect &rect, QWidget *view, bool animated);
    // The popover of a sheet shown from a bar item on a tablet, while shown.
    Popover *popover() const { return m_inPopover && isVisible() ? m_popover.data() : nullptr; }

    // Shown sheets, oldest first.
    static QList<ActionSheet *> visibleActionSheets();

protected:
    QWidget *buildBox(QWidget *overlay) override;
    void placeBox(QWidget *overlay, QWidget *box) override;
    void panelWentAway() override;
    // As a tap outside the popover: the cancel button, else away with index -1.
    void cancelByKey() override;

private:
    void popoverControllerDidDismissPopover(Popover *popover) override;
    // Builds the sheet into a new popover, which the caller then presents.
    Popover *makePopover();

    int m_destructiveButtonIndex = -1;
    int m_firstOtherButtonIndex = -1;
    bool m_inPopover = false;
    QPointer<Popover> m_popover;
    QPointer<ViewController> m_popoverContent;
};
