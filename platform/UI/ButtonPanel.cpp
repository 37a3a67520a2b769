/*
 * Runs a panel from showing to dismissal and routes its window's keys to it. showOver or
 * showInside stores the layer, has the subclass build and place the box, appends the panel to a
 * shared list and takes the keys. A click leads through clickButtonAtIndex to
 * dismissWithClickedButtonIndex, which undoes these steps. A non-null m_overlay is what counts as
 * shown, and the last visible panel in the list is the one in front.
 */
#include "ButtonPanel.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "Window.h"

namespace {
// Panels in the order they were shown. The guarded pointers turn null by themselves, so readers
// have to check each entry.
QList<QPointer<ButtonPanel>> &shownPanels()
{
    static QList<QPointer<ButtonPanel>> panels;
    return panels;
}
} // namespace

ButtonPanel::ButtonPanel(const QString &title, const QString &message, QObject *parent)
    : QObject(parent), m_title(title), m_message(message)
{
}

ButtonPanel::~ButtonPanel()
{
    if (m_takingKeys)
        qApp->removeEventFilter(this);
    // Has to be done here: the guarded pointers still compare equal to this panel, whereas
    // ~QObject sets them to null. Going away this way sends no dismissal signals.
    shownPanels().removeAll(this);
    if (m_host)
        m_host->removeEventFilter(this);
    delete m_overlay;
}

int ButtonPanel::addButtonWithTitle(const QString &title)
{
    m_buttonTitles.append(title);
    return int(m_buttonTitles.size()) - 1;
}

QList<ButtonPanel *> ButtonPanel::visiblePanels()
{
    QList<ButtonPanel *> result;
    for (const auto &panel : shownPanels()) {
        // A layer destroyed together with its host leaves its panel in the list, but no longer
        // visible.
        if (panel && panel->isVisible())
            result.append(panel);
    }
    return result;
}

void ButtonPanel::showOver(QWidget *host)
{
    if (isVisible())
        return;
    if (!host)
        host = Window::keyWindow();
    m_host = host;
    auto *overlay = new QWidget(host);
    overlay->setObjectName(QStringLiteral("ButtonPanelOverlay"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the dimming off the widgets inside the layer.
    overlay->setStyleSheet(QStringLiteral("#ButtonPanelOverlay { background: rgba(0, 0, 0, 110); }"));
    if (host) {
        overlay->setGeometry(host->rect());
        host->installEventFilter(this);
    } else {
        overlay->resize(320, 480);
    }
    // Set before buildBox, so the panel already counts as visible while the subclass builds. The
    // box is built before the layer is shown, so its widgets appear along with the layer.
    m_overlay = overlay;
    m_box = buildBox(overlay);
    placeBox(overlay, m_box);
    overlay->show();
    overlay->raise();
    shownPanels().append(this);
    takeKeys();
}

void ButtonPanel::showInside(QWidget *panel)
{
    if (isVisible() || !panel)
        return;
    m_overlay = panel;
    m_box = buildBox(panel);
    placeBox(panel, m_box);
    shownPanels().append(this);
    takeKeys();
}

QList<QPushButton *> ButtonPanel::makeButtons(QWidget *box)
{
    QList<QPushButton *> buttons;
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto *button = new QPushButton(m_buttonTitles.at(i), box);
        // keyTarget finds the cancel button by this name, so both places must build it alike.
        button->setObjectName(QStringLiteral("PanelButton%1").arg(i));
        button->setMinimumHeight(40);
        // Return presses the button with the focus, as Space does.
        button->setAutoDefault(true);
        if (i == m_cancelButtonIndex) {
            QFont font = button->font();
            font.setBold(true);
            button->setFont(font);
        }
        connect(button, &QPushButton::clicked, this, [this, i] { clickButtonAtIndex(i); });
        buttons.append(button);
    }
    return buttons;
}

void ButtonPanel::clickButtonAtIndex(int index)
{
    if (!isVisible() || index < 0 || index >= numberOfButtons())
        return;
    // A slot may delete the panel, hence the guard. It may also dismiss the panel itself with
    // another index; the call below then finds nothing shown and returns, so that index stands.
    QPointer<ButtonPanel> guard(this);
    Q_EMIT clickedButtonAtIndex(index);
    if (guard)
        dismissWithClickedButtonIndex(index, true);
}

void ButtonPanel::dismissWithClickedButtonIndex(int index, bool)
{
    if (!isVisible())
        return;
    QPointer<ButtonPanel> guard(this);
    Q_EMIT willDismissWithButtonIndex(index);
    if (!guard)
        return;
    // Comes before releaseKeys, which gives the focus back only when no panel is visible and would
    // otherwise count this one.
    shownPanels().removeAll(this);
    if (m_host)
        m_host->removeEventFilter(this);
    // Needs m_overlay still set, to find the window and tell whether the focus is inside the
    // layer.
    releaseKeys();
    m_overlay->hide();
    // Deleted later because the click being handled may come from a button inside this layer.
    m_overlay->deleteLater();
    m_overlay = nullptr;
    panelWentAway();
    Q_EMIT didDismissWithButtonIndex(index);
    if (guard && !parent())
        deleteLater();
}

void ButtonPanel::takeKeys()
{
    if (m_takingKeys)
        return;
    m_takingKeys = true;
    // Noted before the focus moves to the box, or the panel would remember its own button.
    m_focusBefore = m_overlay ? m_overlay->window()->focusWidget() : QApplication::focusWidget();
    qApp->installEventFilter(this);
    if (QWidget *target = keyTarget())
        target->setFocus(Qt::OtherFocusReason);
}

void ButtonPanel::releaseKeys()
{
    if (!m_takingKeys)
        return;
    m_takingKeys = false;
    qApp->removeEventFilter(this);
    // The focus goes back where it was, unless another panel is in front now. Left on the box, it
    // would pass on to whatever comes next once the box hides, as after a Tab (a search field would
    // start and end its editing).
    if (m_focusBefore && m_focusBefore->isVisible() && visiblePanels().isEmpty()) {
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    } else if (m_overlay) {
        QWidget *focused = m_overlay->window()->focusWidget();
        if (focused && m_overlay->isAncestorOf(focused))
            focused->clearFocus();
    }
    m_focusBefore = nullptr;
}

bool ButtonPanel::isInFront() const
{
    const QList<ButtonPanel *> panels = visiblePanels();
    return !panels.isEmpty() && panels.last() == this;
}

QWidget *ButtonPanel::keyTarget() const
{
    if (!m_box)
        return nullptr;
    QWidget *focused = m_box->window()->focusWidget();
    if (focused && m_box->isAncestorOf(focused))
        return focused;
    if (auto *field = m_box->findChild<QLineEdit *>(); field && field->isVisibleTo(m_box))
        return field;
    // With no cancel button the index is -1, and no button is named PanelButton-1, so the search
    // goes on to the first visible, enabled one.
    if (auto *cancel = m_box->findChild<QPushButton *>(QStringLiteral("PanelButton%1").arg(m_cancelButtonIndex));
        cancel && cancel->isVisibleTo(m_box))
        return cancel;
    for (QPushButton *button : m_box->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(m_box) && button->isEnabled())
            return button;
    }
    return nullptr;
}

void ButtonPanel::cancelByKey()
{
    if (m_cancelButtonIndex >= 0)
        clickButtonAtIndex(m_cancelButtonIndex);
    else if (numberOfButtons() == 1)
        clickButtonAtIndex(0);
}

// Returning true swallows the key; false lets it go on to the receiver, which happens only inside
// the box, for typing or for a button's own handling of Space.
bool ButtonPanel::handleKey(QWidget *receiver, QKeyEvent *key)
{
    // Keys from the numeric pad carry this extra modifier, which would make the comparison with
    // NoModifier fail.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        cancelByKey();
        return true;
    }
    // A key sent to a widget behind the panel, or one that the box's widgets left and that travels
    // up to their parents, acts on the panel's focused control or goes nowhere.
    const bool inside = m_box && (receiver == m_box || m_box->isAncestorOf(receiver));
    QWidget *at = inside ? receiver : keyTarget();
    if (!at)
        return true;
    const bool typing = qobject_cast<QLineEdit *>(at) != nullptr;
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Tab: step = modifiers & Qt::ShiftModifier ? -1 : 1; break;
    case Qt::Key_Backtab: step = -1; break;
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Left: step = typing ? 0 : -1; break;
    case Qt::Key_Right: step = typing ? 0 : 1; break;
    case Qt::Key_Space:
        // A button inside the box handles Space itself. For a key meant for a widget behind the
        // panel, the click is made here instead.
        if (auto *button = qobject_cast<QPushButton *>(at); button && !inside) {
            button->click();
            return true;
        }
        return !inside;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *button = qobject_cast<QPushButton *>(at)) {
            button->click();
        } else if (typing) {
            // Return in the text field is the first button that is not the cancel button.
            const int other = m_cancelButtonIndex == 0 ? 1 : 0;
            // With the cancel button at 0 and two buttons this clicks 1; with the cancel button at
            // 1, or none, it clicks 0. If the cancel button is the only one, 1 is out of range and
            // the cancel button is clicked.
            clickButtonAtIndex(other < numberOfButtons() ? other : m_cancelButtonIndex);
        }
        return true;
    default:
        return !inside;
    }
    if (step == 0)
        return !inside;
    // The first such key only brings the focus into the box, without taking a step.
    if (!inside) {
        at->setFocus(Qt::TabFocusReason);
        return true;
    }
    // Round the box's controls in the order they stand; nothing outside it takes the focus.
    QList<QWidget *> stops;
    for (QWidget *widget : m_box->findChildren<QWidget *>()) {
        if ((qobject_cast<QPushButton *>(widget) || qobject_cast<QLineEdit *>(widget)) && widget->isVisibleTo(m_box)
            && widget->isEnabled())
            stops.append(widget);
    }
    if (stops.isEmpty())
        return true;
    // Adding the size keeps the sum from going negative. With three stops, a step of -1 from 0
    // gives (0 - 1 + 3) % 3 = 2, and a step of 1 from 2 gives 6 % 3 = 0. A receiver that is not a
    // stop, such as the box itself, leads to the first one.
    const qsizetype from = stops.indexOf(receiver);
    const qsizetype next = from < 0 ? 0 : (from + step + stops.size()) % stops.size();
    stops.at(next)->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ButtonPanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The filter sits on the application and sees the events of all objects. Qt hands a key to the
    // native window object first; the isWidgetType check lets that pass, so the key is dealt with
    // once it reaches a widget. Other windows keep their keys.
    if (m_takingKeys && (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType()
        && m_overlay && static_cast<QWidget *>(watched)->window() == m_overlay->window() && isInFront()) {
        if (type == QEvent::ShortcutOverride) {
            // No shortcut of the screens behind fires; the key comes as a key press instead.
            event->accept();
            return true;
        }
        return handleKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
    }
    if (watched == m_host && event->type() == QEvent::Resize && m_overlay) {
        m_overlay->setGeometry(m_host->rect());
        placeBox(m_overlay, m_box);
    }
    // A screen put into the window later (the main screens after the launch screen) would cover
    // the panel; it stays in front once that screen is in place. Another panel shown later is
    // left above this one.
    if (watched == m_host && event->type() == QEvent::ChildAdded && m_overlay) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child != m_overlay && child->objectName() != QLatin1String("ButtonPanelOverlay")) {
            QMetaObject::invokeMethod(
                this, [this] {
                    // The call is queued, so the panel may have been dismissed by the time it
                    // runs.
                    if (m_overlay)
                        m_overlay->raise();
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
