#pragma once

#include <QStringList>

#include "ButtonPanel.h"

class BarButtonItem;

// A column of buttons rising from the bottom: the destructive button first (index 0) when there
// is one, the other buttons in order, the cancel button last.
class ActionSheet : public ButtonPanel {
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

    // Shown sheets, oldest first.
    static QList<ActionSheet *> visibleActionSheets();

protected:
    QWidget *buildBox(QWidget *overlay) override;
    void placeBox(QWidget *overlay, QWidget *box) override;

private:
    int m_destructiveButtonIndex = -1;
    int m_firstOtherButtonIndex = -1;
};
