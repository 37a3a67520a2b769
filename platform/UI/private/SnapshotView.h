#pragma once

#include <QPixmap>
#include <QWidget>

// A picture of another widget, painted at an opacity; stands over (or in place of) it while a fade
// or cross-fade runs, and takes no input.
class SnapshotView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    SnapshotView(const QPixmap &pixmap, QWidget *parent);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    qreal m_opacity = 1;
};
