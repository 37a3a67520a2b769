#pragma once

#include <QWidget>

class SFSegmentedControl;

// The plain view above the user-defined webcam editor's table that holds the camera-type switch,
// 10 points in from each side.
class EditManualTypeHeader final : public QWidget {
public:
    explicit EditManualTypeHeader(SFSegmentedControl *control);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SFSegmentedControl *m_control;
};
