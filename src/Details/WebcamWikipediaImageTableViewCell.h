/*
 * Declares the article row with a thumbnail, which moves the base class's texts to the right by
 * overriding textLeft.
 */
#pragma once

#include "WebcamWikipediaTableViewCell.h"

class ImageView;

// An article's row with its thumbnail on the left.
class WebcamWikipediaImageTableViewCell : public WebcamWikipediaTableViewCell {
    Q_OBJECT

public:
    static inline const QString kReuseIdentifier = QStringLiteral("WebcamWikipediaImageTableViewCell");
    static constexpr int kImageSide = 70;

    explicit WebcamWikipediaImageTableViewCell(QWidget *parent = nullptr);

    ImageView *image() const { return m_image; }

protected:
    void layoutSubviews() override;
    // The image starts at 10 and is 70 wide, so 90 leaves a gap of 10 before the text.
    int textLeft() const override { return kImageSide + 20; }

private:
    ImageView *m_image = nullptr;
};
