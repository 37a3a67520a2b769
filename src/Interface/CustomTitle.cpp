/*
 * Works on a screen's navigation item from outside, so screens need no common base beyond
 * ViewController. A setup function should run before setNavigationBarTitle(), which fills an
 * existing label but does not create one.
 */
#include "CustomTitle.h"

#include <QLabel>
#include <QPointer>

#include "Foundation/Bundle.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "ZRBarButtonItem.h"
#include "ZRNavigationBarTitleLabel.h"

namespace {
void installTitleLabel(ViewController &controller, int width)
{
    NavigationItem *item = controller.navigationItem();
    // An existing label keeps its width: asking for the empty title after the normal one leaves it
    // 400 wide.
    if (qobject_cast<QLabel *>(item->titleView()))
        return;
    item->setTitleView(new ZRNavigationBarTitleLabel(QRect(0, 0, width, 44)));
}
} // namespace

void CustomTitle::setupNavigationItemTitleView(ViewController &controller)
{
    installTitleLabel(controller, 400);
}

void CustomTitle::setupNavigationItemEmptyTitleView(ViewController &controller)
{
    installTitleLabel(controller, 10);
}

void CustomTitle::setNavigationBarTitle(ViewController &controller, const QString &title)
{
    controller.setTitle(title);
    auto *label = qobject_cast<QLabel *>(controller.navigationItem()->titleView());
    if (!label)
        return;
    label->setText(title);
    if (auto *styled = qobject_cast<ZRNavigationBarTitleLabel *>(label))
        styled->layoutSubviews();
}

void CustomTitle::setNavigationBarBackButton(ViewController &controller, bool previousTitle)
{
    QString title = Bundle::localizedString("Back"_tk);
    if (previousTitle) {
        NavigationController *navigation = controller.navigationController();
        const QList<ViewController *> stack = navigation ? navigation->viewControllers() : QList<ViewController *>{};
        // Without a navigation controller the list is empty, so this returns as well and the left
        // button stays unchanged.
        if (stack.size() < 2 || stack.first() == &controller)
            return;
        // Assumes the screen is on top of the stack: for A, B, C the title comes from index 1, B.
        const QString below = stack.at(stack.size() - 2)->navigationItem()->title();
        if (!below.isEmpty())
            title = below;
    }
    // The button's action may run after the screen is gone; the QPointer is null by then and the
    // tap does nothing.
    QPointer<ViewController> target(&controller);
    controller.navigationItem()->setLeftBarButtonItem(
        ZRBarButtonItem::backBarItemWithTitle(title, &controller, [target] {
            if (target)
                popBack(*target);
        }));
}

void CustomTitle::popBack(ViewController &controller)
{
    if (NavigationController *navigation = controller.navigationController())
        navigation->popViewController(true);
}
