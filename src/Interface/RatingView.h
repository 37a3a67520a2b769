#pragma once

#include <QWidget>

class QLabel;

// Five stars, filled from the left in proportion to a rating of 0 to 5, drawn to fit the view.
class RatingView : public QWidget {
    Q_OBJECT

public:
    explicit RatingView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    float rating() const { return m_rating; }
    // Above 5 the foreground shows whole, it does not repeat.
    void setRating(float rating);

    QLabel *backgroundImageView() const { return m_backgroundImageView; }
    QLabel *foregroundImageView() const { return m_foregroundImageView; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutStars();

    QSize m_imageSize;
    QLabel *m_backgroundImageView = nullptr;
    QLabel *m_foregroundImageView = nullptr;
    float m_rating = 0;
};
