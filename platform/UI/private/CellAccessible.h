#pragma once

#include <QAccessibleWidget>

// What a screen reader hears of a table row or a grid tile: the name set on it, else the texts of
// its visible labels in reading order (top to bottom, then left to right).
class CellAccessible final : public QAccessibleWidget {
public:
    explicit CellAccessible(QWidget *cell);

    QString text(QAccessible::Text kind) const override;

    // Once per program: rows and tiles are read through this class.
    static void install();
    // The labels' texts as read.
    static QString spokenText(const QWidget *cell);
};
