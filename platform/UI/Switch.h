#pragma once

#include <QWidget>

// An on/off switch of 79 by 27 points: a track that is blue when on and grey when off, with a round
// knob. A click or Space flips it and sends valueChanged; setOn in code sends nothing.
class Switch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn WRITE setOn NOTIFY valueChanged)

public:
    explicit Switch(QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);

    QSize sizeHint() const override { return {79, 27}; }

Q_SIGNALS:
    // Only when the user changed the value.
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toggleByUser();

    bool m_on = false;
    bool m_pressed = false;
};
