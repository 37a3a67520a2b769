#pragma once

#include <QIconEngine>
#include <QMap>
#include <QPixmap>

// An icon of image files, one for each size, that decodes a file only when its size is first
// asked for: a QIcon given the files decodes all of them at once.
class LazyIconEngine final : public QIconEngine {
public:
    explicit LazyIconEngine(QMap<int, QString> files);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    // The smallest file at least as large as the size asked for, else the largest.
    int bestSize(const QSize &size) const;

    QMap<int, QString> m_files;
    QMap<int, QPixmap> m_decoded;
};
