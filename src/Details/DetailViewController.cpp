#include "DetailViewController.h"

#include <QLabel>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "UI/Autoresizing.h"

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
    m_placeLabel->setGeometry(20, 20, root->width() - 40, 60);
    m_placeLabel->setWordWrap(true);
    m_placeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = m_placeLabel->font();
    font.setPixelSize(15);
    m_placeLabel->setFont(font);
    Autoresizing::setAutoresizingMask(m_placeLabel, Autoresizing::FlexibleWidth);
    setView(root);
    if (m_webcam)
        m_placeLabel->setText(m_webcam->city());
}

void DetailViewController::initController(const std::shared_ptr<WebcamElement> &webcam, WebcamsDataSource *dataSource,
                                          int index)
{
    setHidesBottomBarWhenPushed(true);
    m_webcam = webcam;
    m_dataSource = dataSource;
    m_index = index;
    setNavigationBarTitle(webcam ? webcam->title() : QString());
    if (m_placeLabel)
        m_placeLabel->setText(webcam ? webcam->city() : QString());
}

void DetailViewController::viewWillAppear(bool animated)
{
    setNavigationBarBackButton(true);
    ZRViewController::viewWillAppear(animated);
}
