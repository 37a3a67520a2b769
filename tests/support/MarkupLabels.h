#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

// Text from outside that Qt would take for rich text: tags that change the look, a picture from the
// disk and an entity.
inline const QString kMarkupText = QStringLiteral(
    "<b>Bold</b> Tower <img src=\"file:///usr/share/pixmaps/debian-logo.png\"><font size=6 color=red>Big</font> &amp;");

// The labels under `root` that show `text`: how many, and the names of those that would render it
// as rich text instead of showing it as it stands.
struct LabelsShowing {
    int count = 0;
    QStringList rich;
};

inline LabelsShowing labelsShowing(const QWidget *root, const QString &text)
{
    LabelsShowing found;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->text().contains(text))
            continue;
        ++found.count;
        if (label->textFormat() != Qt::PlainText)
            found.rich << QStringLiteral("%1 in %2")
                              .arg(QString::fromLatin1(label->metaObject()->className()),
                                   label->parentWidget() ? QString::fromLatin1(label->parentWidget()->metaObject()->className())
                                                         : QString());
    }
    return found;
}
