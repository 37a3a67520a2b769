#pragma once

#include <QWidget>

#include "UI/Device.h"

// The frame laid over a map on a tablet ("map_frame.png" upright, "map_frame_landscape.png" on its
// side), stretched to the map's size with its edges kept; touches pass through to the map.
class MapInternalFrameView final : public QWidget {
    Q_OBJECT

public:
    explicit MapInternalFrameView(QWidget *parent = nullptr);

    QString imageName() const { return m_imageName; }
    // An empty name shows nothing.
    void setImageName(const QString &name);
    // The frame image for the interface orientation of a tablet.
    static QString imageNameForLandscape(bool landscape);
    // The frame of that orientation on a tablet, none on a phone.
    void followOrientation(InterfaceOrientation orientation);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_imageName;
};
