#pragma once

#include "UI/Toolbar.h"

// The toolbar of the program's look: "bg.png" (or "bg2.png" with toolbarImage) stretched over the
// default style, nothing at all when transparent.
class SFToolbar : public Toolbar {
    Q_OBJECT

public:
    explicit SFToolbar(QWidget *parent = nullptr);

    bool transparentBackground() const { return m_transparentBackground; }
    // YES also makes the bar clear, not opaque and translucent; NO changes nothing else.
    void setTransparentBackground(bool transparent);
    bool toolbarImage() const { return m_toolbarImage; }
    void setToolbarImage(bool secondImage);

    // The image the default style draws; empty when transparent or for other styles.
    QString backgroundImageName() const;

protected:
    void drawBackground(QPainter &painter, const QRect &rect, int barStyle) override;

private:
    bool m_transparentBackground = false;
    bool m_toolbarImage = false;
};
