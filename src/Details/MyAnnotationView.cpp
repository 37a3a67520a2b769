#include "MyAnnotationView.h"

#include "Networking/ImageQueueController.h"
#include "UI/ImageView.h"

MyAnnotationView::MyAnnotationView(std::shared_ptr<Annotation> annotation, const QString &reuseIdentifier,
                                   QWidget *parent)
    : PinAnnotationView(std::move(annotation), reuseIdentifier, parent)
{
}

void MyAnnotationView::setThumbnailDict(const QVariantMap &thumbnailDict)
{
    m_thumbnailDict = thumbnailDict;
    layoutSubviews();
}

void MyAnnotationView::layoutSubviews()
{
    if (leftCalloutAccessoryView() || m_thumbnailDict.isEmpty())
        return;
    const QImage icon = ImageQueueController::sharedImageQueueController()->getImage(m_thumbnailDict);
    if (icon.isNull())
        return;
    auto *view = new ImageView(icon);
    view->setFixedSize(kIconSize);
    setLeftCalloutAccessoryView(view);
}

void MyAnnotationView::prepareForReuse()
{
    PinAnnotationView::prepareForReuse();
    // The next marker's callout must not show this one's icon.
    setLeftCalloutAccessoryView(nullptr);
    m_thumbnailDict.clear();
}

void MyAnnotationView::didMoveToMap()
{
    PinAnnotationView::didMoveToMap();
    layoutSubviews();
}

void MyAnnotationView::setSelected(bool selected, bool animated)
{
    // The map shows the callout right after selecting: the icon has to be in place by then.
    if (selected)
        layoutSubviews();
    PinAnnotationView::setSelected(selected, animated);
}
