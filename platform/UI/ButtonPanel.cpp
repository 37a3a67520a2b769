#include "ButtonPanel.h"

#include <QChildEvent>
#include <QEvent>
#include <QPushButton>
#include <QWidget>

#include "Window.h"

namespace {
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
    overlay->setStyleSheet(QStringLiteral("#ButtonPanelOverlay { background: rgba(0, 0, 0, 110); }"));
    if (host) {
        overlay->setGeometry(host->rect());
        host->installEventFilter(this);
    } else {
        overlay->resize(320, 480);
    }
    m_overlay = overlay;
    m_box = buildBox(overlay);
    placeBox(overlay, m_box);
    overlay->show();
    overlay->raise();
    shownPanels().append(this);
}

void ButtonPanel::showInside(QWidget *panel)
{
    if (isVisible() || !panel)
        return;
    m_overlay = panel;
    m_box = buildBox(panel);
    placeBox(panel, m_box);
    shownPanels().append(this);
}

QList<QPushButton *> ButtonPanel::makeButtons(QWidget *box)
{
    QList<QPushButton *> buttons;
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto *button = new QPushButton(m_buttonTitles.at(i), box);
        button->setObjectName(QStringLiteral("PanelButton%1").arg(i));
        button->setMinimumHeight(40);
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
    shownPanels().removeAll(this);
    if (m_host)
        m_host->removeEventFilter(this);
    m_overlay->hide();
    m_overlay->deleteLater();
    m_overlay = nullptr;
    panelWentAway();
    Q_EMIT didDismissWithButtonIndex(index);
    if (guard && !parent())
        deleteLater();
}

bool ButtonPanel::eventFilter(QObject *watched, QEvent *event)
{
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
                    if (m_overlay)
                        m_overlay->raise();
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
