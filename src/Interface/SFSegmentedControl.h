#pragma once

#include <QList>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "UI/Device.h"
#include "UI/StretchableImage.h"

// The program's segmented control, drawn from bar-button images with views (usually
// ZRSegmentedLabel) as segments. It starts with no segment selected; a press selects the segment
// under it at once (the left button only) and sends valueChanged when the selection changed; setting the selection in code
// sends nothing. A release inside the control sends touchUpInside.
class SFSegmentedControl : public QWidget {
    Q_OBJECT

public:
    struct Item {
        QPointer<QWidget> view;
    };
    struct SeparatorDraw {
        QRect rect;
        qreal opacity = 1;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    };

    // Takes the views; a null entry is a segment without view.
    explicit SFSegmentedControl(const QList<QWidget *> &views, QWidget *parent = nullptr);

    static constexpr int segmentCapWidth() { return 6; }

    int selectedSegmentIndex() const { return m_selectedSegmentIndex; }
    // Redraws when the index changes; sends no event.
    void setSelectedSegmentIndex(int index);
    int numberOfSegments() const { return int(m_items.size()); }
    const QList<Item> &items() const { return m_items; }

    void setView(QWidget *view, int index);
    QWidget *viewForSegmentAtIndex(int index) const;

    // Width: the views' own widths plus 20 each (20 for a segment without view), at least 44;
    // height: 25 while the status bar is in landscape, else 30.
    QSize sizeThatFits(const QSize &size) const;
    void sizeToFit();
    QRect rectForSegmentAtIndex(int index) const;

    // Loads the background images again and lays out; the orientation itself does not matter.
    void updateForInterfaceOrientation(InterfaceOrientation orientation);
    const StretchableImage &backgroundImage() const { return m_backgroundImage; }
    const StretchableImage &selectedBackgroundImage() const { return m_selectedBackgroundImage; }

    // Where the background, the selected background and the separators are drawn.
    QRect backgroundRect() const;
    QRect selectedBackgroundRect() const;
    QList<SeparatorDraw> separatorDraws() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void valueChanged();
    void touchUpInside();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString segmentTitle(int index) const;
    // A screen reader hears the segments' titles, and which one is chosen.
    void updateAccessibleText();
    void initIvars();
    void layoutSegments();
    int segmentWidth() const;

    StretchableImage m_backgroundImage;
    StretchableImage m_selectedBackgroundImage;
    QImage m_separatorImage;
    QList<Item> m_items;
    int m_selectedSegmentIndex = -1;
};
