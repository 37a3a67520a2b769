/*
 * Declares a spinner widget that keeps no separate animating flag: its timer answers that
 * question, and the style alone fixes its preferred size.
 */
#pragma once

#include <QTimer>
#include <QWidget>

// A spinning wheel of twelve spokes.
class ActivityIndicatorView : public QWidget {
    Q_OBJECT

public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };

    explicit ActivityIndicatorView(Style style = Style::White, QWidget *parent = nullptr);

    Style style() const { return m_style; }
    void setStyle(Style style);
    // 37 points for the large style, 20 for the others.
    int sideLength() const;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer.isActive(); }

    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    bool m_hidesWhenStopped = true;
    // Index of the brightest spoke, from 0 to 11. Stopping leaves it alone, so the wheel resumes
    // where it stood.
    int m_step = 0;
    QTimer m_timer;
};
