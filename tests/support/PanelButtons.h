#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "UI/ButtonPanel.h"

// A person's click on a shown alert's or action sheet's button, found by its title; false when no
// shown panel has it.
inline bool clickPanelButton(const QString &title)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *button = qobject_cast<QPushButton *>(widget);
        if (button && button->isVisible() && button->objectName().startsWith(QLatin1String("PanelButton"))
            && button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}
