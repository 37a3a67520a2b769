#include "DetailViewController.h"

#include <QLabel>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Networking/ImageQueueController.h"
#include "UI/Autoresizing.h"
#include "UI/ImageView.h"

DetailViewController::DetailViewController(QObject *parent) : ZRViewController(parent) {}

DetailViewController::~DetailViewController() = default;

void DetailViewController::loadView()
{
    auto *root = new QWidget;
    root->resize(320, 416);
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(238, 241, 245));
    root->setPalette(palette);
    m_placeLabel = new QLabel(root);
    m_placeLabel->setGeometry(20, 20, root->width() - 40, 30);
    m_placeLabel->setWordWrap(true);
    m_placeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = m_placeLabel->font();
    font.setPixelSize(15);
    m_placeLabel->setFont(font);
    Autoresizing::setAutoresizingMask(m_placeLabel, Autoresizing::FlexibleWidth);
    m_pictureView = new ImageView(QImage(), root);
    m_pictureView->setContentMode(ImageView::ScaleAspectFit);
    m_pictureView->setGeometry(20, 60, root->width() - 40, (root->width() - 40) * 3 / 4);
    Autoresizing::setAutoresizingMask(m_pictureView, Autoresizing::FlexibleWidth);
    setView(root);
    showWebcam();
}

void DetailViewController::showWebcam()
{
    if (!m_placeLabel)
        return;
    m_placeLabel->setText(m_webcam ? m_webcam->city() : QString());
    // The list's thumbnail, as the cache holds it; nothing is fetched here.
    QImage picture;
    if (m_webcam)
        picture = ImageQueueController::sharedImageQueueController()->imageFromCacheForWebcam(*m_webcam, 0);
    m_pictureView->setImage(picture);
    m_pictureView->setVisible(!picture.isNull());
}

void DetailViewController::initController(const std::shared_ptr<WebcamElement> &webcam, WebcamsDataSource *dataSource,
                                          int index)
{
    setHidesBottomBarWhenPushed(true);
    m_webcam = webcam;
    m_dataSource = dataSource;
    m_index = index;
    setNavigationBarTitle(webcam ? webcam->title() : QString());
    showWebcam();
}

void DetailViewController::viewWillAppear(bool animated)
{
    setNavigationBarBackButton(true);
    ZRViewController::viewWillAppear(animated);
}
