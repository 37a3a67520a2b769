#pragma once

#include <QString>

// Looks of the program's buttons; any other value looks like ZRButtonStyleRegular.
enum ZRButtonStyle : unsigned {
    ZRButtonStyleRegular = 0,
    ZRButtonStyleBlack = 1,
    ZRButtonStyleRed = 2,
    ZRButtonStyleBack = 3,
    ZRButtonStyleBackBlack = 4,
    ZRButtonStylePlain = 5,
};

// The background images of a style and the left cap they stretch from.
struct ZRButtonLook {
    QString normalImage;
    QString pressedImage;
    int leftCapWidth = 0;

    static ZRButtonLook forStyle(unsigned style);
    static bool isBackStyle(unsigned style) { return style == ZRButtonStyleBack || style == ZRButtonStyleBackBlack; }
    bool hasBackground() const { return !normalImage.isEmpty(); }
};
