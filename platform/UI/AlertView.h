#pragma once

#include <QLineEdit>
#include <QStringList>

#include "ButtonPanel.h"

// A centred box with a title, a message, an optional text field and buttons: the cancel button is
// index 0 when there is one, the other buttons follow in order.
class AlertView : public ButtonPanel {
    Q_OBJECT

public:
    enum class Style { Default, PlainTextInput };

    AlertView(const QString &title, const QString &message, const QString &cancelButtonTitle,
              const QStringList &otherButtonTitles, QObject *parent = nullptr);

    // -1 without other buttons.
    int firstOtherButtonIndex() const;

    Style alertViewStyle() const { return m_style; }
    void setAlertViewStyle(Style style) { m_style = style; }
    // The text field of a text-input alert while shown; null otherwise.
    QLineEdit *textField() const { return m_textField; }

    void show();

    // Shown alerts, oldest first.
    static QList<AlertView *> visibleAlertViews();

protected:
    QWidget *buildBox(QWidget *overlay) override;
    void placeBox(QWidget *overlay, QWidget *box) override;

private:
    Style m_style = Style::Default;
    QPointer<QLineEdit> m_textField;
};
