#pragma once

#include <QImage>
#include <QWidget>

class QPainter;

#include "UI/Device.h"

// The launch screen as the launcher paints it, before the program is loaded: the device's launch
// image in a window of the device's size, with nothing of the program behind it. The program's own
// window takes its place once that window shows the same image.
class LaunchScreenWindow final : public QWidget {
    Q_OBJECT

public:
    // `image`: the launch image decoded already at the screen's scale; decoded here when null.
    explicit LaunchScreenWindow(UserInterfaceIdiom idiom, const QImage &image = {}, QWidget *parent = nullptr);

    // "Default-Portrait~ipad.png" on a tablet, "Default-568h.png" on a phone 568 points high,
    // "Default.png" on any other phone.
    static QString imageName(UserInterfaceIdiom idiom);

    bool isPainted() const { return m_painted; }
    // What one frame at the window's size shows, in device pixels.
    QImage frame() const;
    // The decoded launch image it paints.
    const QImage &image() const { return m_image; }

Q_SIGNALS:
    // The first frame, from inside its paint: the image is on screen once this turn of the loop ends.
    void firstFramePainted();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &painter) const;

    QImage m_image;
    bool m_painted = false;
};
