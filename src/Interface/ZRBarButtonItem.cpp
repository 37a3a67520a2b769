/*
 * Builds bar items around a ZRButton: the factories style and size a button, and itemWithButton
 * makes it the item's custom view and gives the item the same action. enableActivityView then
 * switches an item between busy and idle, keeping the button's image in m_defaultImage while the
 * spinner sits on the button as its child.
 */
#include "ZRBarButtonItem.h"

#include <cmath>

#include "UI/ActivityIndicatorView.h"

ZRBarButtonItem::ZRBarButtonItem(QObject *parent) : BarButtonItem(parent) {}

// During a busy spell the spinner is a child of the button, which deletes it; only a spinner
// without a parent is deleted here.
ZRBarButtonItem::~ZRBarButtonItem()
{
    // While idle the spinner belongs to nobody else.
    if (m_activityView && !m_activityView->parentWidget())
        delete m_activityView;
}

ZRBarButtonItem *ZRBarButtonItem::itemWithButton(ZRButton *button, QObject *target, Action action)
{
    auto *item = new ZRBarButtonItem;
    item->setCustomView(button);
    item->setAction(target, std::move(action));
    return item;
}

ZRBarButtonItem *ZRBarButtonItem::barItemWithTitle(const QString &title, unsigned style, QObject *target,
                                                   Action action)
{
    // The action is copied rather than moved, because the button and the item each need one.
    return itemWithButton(ZRButton::buttonWithTitle(title, style, target, action), target, action);
}

ZRBarButtonItem *ZRBarButtonItem::backBarItemWithTitle(const QString &title, unsigned style, QObject *target,
                                                       Action action)
{
    return barItemWithTitle(title, style, target, std::move(action));
}

ZRBarButtonItem *ZRBarButtonItem::backBarItemWithTitle(const QString &title, QObject *target, Action action)
{
    return barItemWithTitle(title, ZRButtonStyleBack, target, std::move(action));
}

ZRBarButtonItem *ZRBarButtonItem::barItemWithImage(const QImage &image, unsigned style, QObject *target,
                                                   Action action, Action longPressAction)
{
    auto *button = new ZRButton;
    const int imageWidth = image.isNull() ? 0 : int(std::ceil(image.deviceIndependentSize().width()));
    // The back style's side insets, 15 and 10, make up its 25 of extra width: an image 20 wide
    // gives a button 45 wide, against 40 for other styles.
    if (ZRButtonLook::isBackStyle(style)) {
        button->setContentHorizontalAlignment(Qt::AlignHCenter);
        button->setContentEdgeInsets(QMargins(15, 0, 10, 0));
        button->setGeometry(0, 0, imageWidth + 25, ZRButton::buttonHeight());
    } else {
        button->setGeometry(0, 0, imageWidth + 20, ZRButton::buttonHeight());
    }
    if (longPressAction) {
        button->setImage(image, false);
        button->setLongPressAction(target, std::move(longPressAction));
    } else {
        button->setImage(image, true);
    }
    // Passed as a copy, since the action is still needed for the item below.
    button->updateCustomButtonData(style, target, action);
    return itemWithButton(button, target, std::move(action));
}

ZRBarButtonItem *ZRBarButtonItem::barItemWithImage(const QImage &image, unsigned style, QObject *target,
                                                   Action action)
{
    return barItemWithImage(image, style, target, std::move(action), nullptr);
}

ZRBarButtonItem *ZRBarButtonItem::barItemWithImage(const QImage &image, QObject *target, Action action)
{
    return barItemWithImage(image, ZRButtonStyleRegular, target, std::move(action), nullptr);
}

void ZRBarButtonItem::enableActivityView(bool enable)
{
    ZRButton *custom = button();
    if (enable) {
        // A spinner with a parent means the item is already busy. Going on would store the
        // button's emptied image as the default and lose the real one.
        if (m_activityView && m_activityView->parentWidget())
            return;
        if (!m_activityView) {
            m_activityView = new ActivityIndicatorView(ActivityIndicatorView::Style::White);
            m_activityView->setGeometry(6, 3, 25, 25);
            m_activityView->setHidesWhenStopped(true);
        }
        if (custom) {
            // The image has to be remembered before the next step empties the button.
            m_defaultImage = custom->image();
            custom->setImage(QImage(), custom->isImageStretchable());
            m_activityView->setParent(custom);
        }
        m_activityView->startAnimating();
        setEnabled(false);
        return;
    }
    if (m_defaultImage.isNull())
        return;
    if (m_activityView) {
        m_activityView->stopAnimating();
        // Detaching marks the item as idle for the parent check above, and leaves the spinner to
        // this item for reuse or for deletion in the destructor.
        m_activityView->setParent(nullptr);
    }
    if (custom)
        custom->setImage(m_defaultImage, custom->isImageStretchable());
    setEnabled(true);
}
