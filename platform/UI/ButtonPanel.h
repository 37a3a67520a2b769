#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QKeyEvent;
class QPushButton;
class QVBoxLayout;
class QWidget;

// What alerts and action sheets share: a title, a message, buttons numbered from 0 and a dimmed
// layer over the key window while shown. A click sends clickedButtonAtIndex, then the panel goes
// away; a panel without a QObject parent deletes itself once it went away. While in front, a panel
// takes every key of its window: the focus moves onto its buttons (Tab and the arrows go round
// them, Return and Space press the one with the focus), Esc is its cancel button, and nothing
// behind it sees a key or a shortcut.
class ButtonPanel : public QObject {
    Q_OBJECT

public:
    explicit ButtonPanel(const QString &title, const QString &message, QObject *parent = nullptr);
    ~ButtonPanel() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString message() const { return m_message; }
    void setMessage(const QString &message) { m_message = message; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // The new button's index.
    int addButtonWithTitle(const QString &title);
    int numberOfButtons() const { return int(m_buttonTitles.size()); }
    QString buttonTitleAtIndex(int index) const { return m_buttonTitles.value(index); }
    int cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(int index) { m_cancelButtonIndex = index; }

    bool isVisible() const { return !m_overlay.isNull(); }
    // The dimmed layer while shown (tests look inside).
    QWidget *panelWidget() const { return m_overlay; }
    // As a tap on the button would: ignored when not shown or out of range.
    void clickButtonAtIndex(int index);
    // Goes away without sending clickedButtonAtIndex.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // Shown panels, oldest first.
    static QList<ButtonPanel *> visiblePanels();
    template <class Panel> static QList<Panel *> visiblePanelsOf()
    {
        QList<Panel *> result;
        for (ButtonPanel *panel : visiblePanels()) {
            if (auto *typed = qobject_cast<Panel *>(panel))
                result.append(typed);
        }
        return result;
    }

Q_SIGNALS:
    void clickedButtonAtIndex(int index);
    void willDismissWithButtonIndex(int index);
    void didDismissWithButtonIndex(int index);

protected:
    // Esc: the cancel button, else the only button; a panel with several buttons and no cancel
    // button stays.
    virtual void cancelByKey();
    // Shows the panel over the host (the key window when null).
    void showOver(QWidget *host);
    // Shows the panel in a widget of the caller's instead of a dimmed layer; the widget goes away
    // with the panel.
    void showInside(QWidget *panel);
    // The panel went away (before didDismissWithButtonIndex).
    virtual void panelWentAway() {}
    // Lays the box into the layer; button i is buttons().at(i).
    virtual QWidget *buildBox(QWidget *overlay) = 0;
    virtual void placeBox(QWidget *overlay, QWidget *box) = 0;
    QList<QPushButton *> makeButtons(QWidget *box);

    QStringList m_buttonTitles;
    int m_cancelButtonIndex = -1;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void takeKeys();
    void releaseKeys();
    bool isInFront() const;
    // The widget in the box that keys go to: the one with the focus, else the cancel button, else
    // the first one that takes the focus.
    QWidget *keyTarget() const;
    bool handleKey(QWidget *receiver, QKeyEvent *key);

    QString m_title;
    QString m_message;
    int m_tag = 0;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_box;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_focusBefore;
    bool m_takingKeys = false;
};
