#pragma once

#include "UI/NavigationBar.h"

// The navigation bar of the program's look: the default style draws "bg.png" stretched over the
// bar; other styles draw as the platform does.
class SFNavigationBar : public NavigationBar {
    Q_OBJECT

public:
    explicit SFNavigationBar(QWidget *parent = nullptr);

protected:
    void drawBackground(QPainter &painter, const QRect &rect, int barStyle) override;
};
