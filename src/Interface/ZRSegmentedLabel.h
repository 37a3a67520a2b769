#pragma once

#include <QLabel>

// A segment of SFSegmentedControl: white bold 12-point text with a dark shadow above it. The
// control sets it highlighted while its segment is selected; the text stays white.
class ZRSegmentedLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ isHighlighted WRITE setHighlighted)

public:
    explicit ZRSegmentedLabel(const QString &title, QWidget *parent = nullptr);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_highlighted = false;
};
