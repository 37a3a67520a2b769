#pragma once

#include <QLabel>

// The screens' navigation title: bold 20-point slate text with a light shadow below, shrinking to
// 12 points to fit. It narrows itself to its text and centres itself on its container; on a tablet
// an empty-title label (narrower than 50) grows to its text.
class ZRNavigationBarTitleLabel : public QLabel {
    Q_OBJECT

public:
    explicit ZRNavigationBarTitleLabel(const QRect &frame, QWidget *parent = nullptr);

    // Runs the label's layout now (after its text changed).
    void layoutSubviews();
    // The font the text is drawn in: 20 points, less while the text does not fit, never below 12.
    QFont fittedFont() const;
    static QColor titleColor() { return QColor(63, 78, 95); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool m_inLayout = false;
};
