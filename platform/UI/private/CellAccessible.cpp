/*
 * Gives table and grid cells an accessible interface whose name falls back on the texts of their
 * labels. install registers cellInterface as a factory with Qt; the interfaces it makes answer
 * name queries through spokenText when the cell has no name set.
 */
#include "CellAccessible.h"

#include <algorithm>

#include <QLabel>
#include <QRegularExpression>

#include "../GridViewCell.h"
#include "../TableViewCell.h"

namespace {

QAccessibleInterface *cellInterface(const QString &, QObject *object)
{
    if (qobject_cast<TableViewCell *>(object) || qobject_cast<GridViewCell *>(object))
        return new CellAccessible(static_cast<QWidget *>(object));
    // Null leaves the object to the other factories.
    return nullptr;
}

} // namespace

CellAccessible::CellAccessible(QWidget *cell) : QAccessibleWidget(cell, QAccessible::ListItem) {}

QString CellAccessible::text(QAccessible::Text kind) const
{
    if (kind != QAccessible::Name)
        return QAccessibleWidget::text(kind);
    const QString own = widget()->accessibleName();
    return own.isEmpty() ? spokenText(widget()) : own;
}

QString CellAccessible::spokenText(const QWidget *cell)
{
    QList<const QLabel *> labels;
    for (const QLabel *label : cell->findChildren<QLabel *>()) {
        // Visibility is judged relative to the cell, so labels count even while the cell itself is
        // hidden.
        if (label->isVisibleTo(cell) && !label->text().trimmed().isEmpty())
            labels.append(label);
    }
    // Labels may sit in nested widgets, so positions are compared in the cell's coordinates.
    std::stable_sort(labels.begin(), labels.end(), [cell](const QLabel *a, const QLabel *b) {
        const QPoint pa = a->mapTo(cell, QPoint(0, 0));
        const QPoint pb = b->mapTo(cell, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QStringList texts;
    for (const QLabel *label : labels)
        texts.append(label->textFormat() == Qt::RichText ? QString(label->text()).remove(QRegularExpression(QStringLiteral("<[^>]*>"))) : label->text());
    return texts.join(QStringLiteral(", "));
}

void CellAccessible::install()
{
    // The static's initialiser runs once, so repeated calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&cellInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
