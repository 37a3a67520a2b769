/*
 * Maps a style number to a pair of background images and the left cap they stretch from, with a
 * fallback that gives an unknown number the regular look.
 */
#include "ZRButtonStyle.h"

ZRButtonLook ZRButtonLook::forStyle(unsigned style)
{
    switch (style) {
    case ZRButtonStyleBlack:
        return {QStringLiteral("btn_black_regular.png"), QStringLiteral("btn_black_pressed.png"), 10};
    case ZRButtonStyleRed:
        return {QStringLiteral("btn_red_regular.png"), QStringLiteral("btn_red_pressed.png"), 10};
    case ZRButtonStyleBack:
        return {QStringLiteral("btn_back_regular.png"), QStringLiteral("btn_back_pressed.png"), 15};
    case ZRButtonStyleBackBlack:
        return {QStringLiteral("btn_back_black_regular.png"), QStringLiteral("btn_back_black_pressed.png"), 15};
    // The empty look makes hasBackground() false and leaves the cap at 0.
    case ZRButtonStylePlain:
        return {};
    default:
        return {QStringLiteral("btn_regular.png"), QStringLiteral("btn_pressed.png"), 10};
    }
}
