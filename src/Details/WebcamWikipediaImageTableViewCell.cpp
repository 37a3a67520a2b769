/*
 * Adds a square thumbnail, centred vertically, to the article row and places it after the base
 * class has laid out the texts.
 */
#include "WebcamWikipediaImageTableViewCell.h"

#include "UI/ImageView.h"

WebcamWikipediaImageTableViewCell::WebcamWikipediaImageTableViewCell(QWidget *parent)
    : WebcamWikipediaTableViewCell(kReuseIdentifier, parent)
{
    m_image = new ImageView(QImage(), contentView());
    m_image->setContentMode(ImageView::ScaleAspectFit);
    layoutSubviews();
}

void WebcamWikipediaImageTableViewCell::layoutSubviews()
{
    WebcamWikipediaTableViewCell::layoutSubviews();
    // Null until the constructor has made the image view.
    if (m_image)
        m_image->setGeometry(10, (contentView()->height() - kImageSide) / 2, kImageSide, kImageSide);
}
