/*
 * Holds what a bar button shows and does, and hands out the widget for it. The widget is the
 * custom view if there is one, else a plain button made on first request; setters store their
 * value and bring an existing button up to date. Clicks on the plain button go through trigger,
 * which decides whether the action may run. Widgets and target are held weakly, so any of them may
 * be destroyed elsewhere first.
 */
#include "BarButtonItem.h"

#include <QPixmap>
#include <QToolButton>

#include "private/PlainBarButton.h"

BarButtonItem::BarButtonItem(QObject *parent) : QObject(parent) {}

BarButtonItem::BarButtonItem(const QString &title, Style style, QObject *target, Action action, QObject *parent)
    : QObject(parent), m_title(title), m_style(style)
{
    setAction(target, std::move(action));
}

BarButtonItem::BarButtonItem(const QImage &image, Style style, QObject *target, Action action, QObject *parent)
    : QObject(parent), m_image(image), m_style(style)
{
    setAction(target, std::move(action));
}

BarButtonItem::BarButtonItem(QWidget *customView, QObject *parent) : QObject(parent)
{
    setCustomView(customView);
}

BarButtonItem::BarButtonItem(SystemItem systemItem, QObject *parent) : QObject(parent), m_systemItem(systemItem) {}

BarButtonItem::~BarButtonItem()
{
    // Either may already have been destroyed by a parent widget; its pointer is then null and the
    // delete does nothing.
    delete m_customView;
    delete m_plainButton;
}

void BarButtonItem::setTitle(const QString &title)
{
    m_title = title;
    // Does nothing until the button exists; barWidget fills in the current values when it makes
    // one.
    updatePlainButton();
    Q_EMIT changed();
}

void BarButtonItem::setImage(const QImage &image)
{
    m_image = image;
    updatePlainButton();
    Q_EMIT changed();
}

void BarButtonItem::setAccessibilityLabel(const QString &label)
{
    m_accessibilityLabel = label;
    updatePlainButton();
    if (m_customView && m_customView->accessibleName().isEmpty())
        m_customView->setAccessibleName(label);
}

void BarButtonItem::setStyle(Style style)
{
    m_style = style;
    Q_EMIT changed();
}

void BarButtonItem::setWidth(int width)
{
    m_width = width;
    Q_EMIT changed();
}

void BarButtonItem::setCustomView(QWidget *view)
{
    // Setting the same view again must stop here, or the delete below would destroy the view being
    // set.
    if (view == m_customView)
        return;
    delete m_customView;
    m_customView = view;
    // A new view takes on the item's present state, so an item disabled earlier stays disabled.
    if (view)
        view->setEnabled(m_enabled);
    if (view && view->accessibleName().isEmpty() && !m_accessibilityLabel.isEmpty())
        view->setAccessibleName(m_accessibilityLabel);
    Q_EMIT changed();
}

void BarButtonItem::setAction(QObject *target, Action action)
{
    m_target = target;
    // The weak target pointer is null both when no target was given and when it has died; this
    // flag tells the two apart for trigger.
    m_hasTarget = target != nullptr;
    m_action = std::move(action);
}

void BarButtonItem::trigger()
{
    // An action set without a target needs only an enabled item; one set with a target is dropped
    // once that target is gone.
    if (!m_enabled || !m_action || (m_hasTarget && !m_target))
        return;
    m_action();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_customView)
        m_customView->setEnabled(enabled);
    if (m_plainButton)
        m_plainButton->setEnabled(enabled);
    Q_EMIT changed();
}

QWidget *BarButtonItem::barWidget()
{
    if (isSpace())
        return nullptr;
    // The custom view wins even if a plain button exists. That button is kept and returned again
    // once the custom view is gone.
    if (m_customView)
        return m_customView;
    if (!m_plainButton) {
        // Made without a parent. If a widget that adopted it deletes it, the pointer turns null
        // and the next call builds a new one.
        auto *button = new PlainBarButton;
        connect(button, &QToolButton::clicked, this, &BarButtonItem::trigger);
        // Assigned before the update, which returns early while the pointer is null.
        m_plainButton = button;
        updatePlainButton();
    }
    return m_plainButton;
}

void BarButtonItem::updatePlainButton()
{
    if (!m_plainButton)
        return;
    m_plainButton->setText(m_title);
    m_plainButton->setAccessibleName(accessibilityLabel());
    // An item with a title gets an empty tooltip, which also clears one set while it had none.
    m_plainButton->setToolTip(m_title.isEmpty() ? accessibilityLabel() : QString());
    m_plainButton->setIcon(m_image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(m_image)));
    // The icon is sized in points rather than pixels: an image 44 pixels wide with a device pixel
    // ratio of 2 shows 22 wide.
    if (!m_image.isNull())
        m_plainButton->setIconSize(m_image.deviceIndependentSize().toSize());
    m_plainButton->setEnabled(m_enabled);
    // Last, because the text and icon set above determine the size.
    m_plainButton->adjustSize();
}
