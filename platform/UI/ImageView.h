#pragma once

#include <QImage>
#include <QWidget>

// Shows one image in its bounds: stretched to fill them, or at its own size against one edge.
class ImageView : public QWidget {
    Q_OBJECT

public:
    enum ContentMode { ScaleToFill = 0, Center = 1, Left = 2, Right = 3 };

    explicit ImageView(const QImage &image = QImage(), QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    ContentMode m_contentMode = ScaleToFill;
};
