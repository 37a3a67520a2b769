#pragma once

#include <memory>
#include <optional>

#include <QImage>
#include <QPointF>

#include "UI/TableViewCell.h"

class ImageView;
class QLabel;
class RatingView;
class WebcamElement;

// The header row of the details screen: the webcam's thumbnail in its frame, title, place, rating,
// views and the age of its image or its refresh interval, with badges for a video stream and a live
// image. A touch that goes down on the thumbnail (x below 120, y below 90) highlights it; the screen
// then opens the viewer.
class WebcamDetailsCell : public TableViewCell {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "DetailTopTableViewCell";
    static constexpr qreal kImageAreaWidth = 120;
    static constexpr qreal kImageAreaHeight = 90;

    explicit WebcamDetailsCell(const QString &reuseIdentifier = QString::fromLatin1(kReuseIdentifier),
                               QWidget *parent = nullptr);
    ~WebcamDetailsCell() override;

    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam);

    // Decides whether the touch (none counts as on the image) went to the thumbnail, and lays out
    // again to show or hide its highlight.
    void updateSelectionBackground(const std::optional<QPointF> &touch, bool recheck, bool redisplay, bool reset);
    bool isImageSelected() const { return m_imageSelected; }
    void setImageSelected(bool selected) { m_imageSelected = selected; }

    // The views, for the screen's tests.
    ImageView *thumbnailView() const { return m_thumbnailView; }
    ImageView *overlayView() const { return m_overlayView; }
    ImageView *selectedView() const { return m_selectedView; }
    QLabel *titleView() const { return m_titleView; }
    QLabel *locationView() const { return m_locationView; }
    QLabel *viewsView() const { return m_viewsView; }
    QLabel *refreshView() const { return m_refreshView; }
    RatingView *ratingView() const { return m_ratingView; }
    ImageView *videoView() const { return m_videoView; }
    ImageView *liveView() const { return m_liveView; }
    // The thumbnail shown is the placeholder.
    bool showsPlaceholder() const { return m_showsPlaceholder; }

    static QImage placeholderImage();

protected:
    void layoutSubviews() override;
    void touchesBegan(const QPointF &position) override;
    void touchesMoved(const QPointF &position) override;
    void touchesEnded(const QPointF &position) override;
    void touchesCancelled() override;

private:
    QImage pickImage(bool gone);

    ImageView *m_thumbnailView = nullptr;
    ImageView *m_overlayView = nullptr;
    ImageView *m_selectedView = nullptr;
    RatingView *m_ratingView = nullptr;
    QLabel *m_titleView = nullptr;
    QLabel *m_locationView = nullptr;
    QLabel *m_viewsView = nullptr;
    QLabel *m_refreshView = nullptr;
    ImageView *m_videoView = nullptr;
    ImageView *m_liveView = nullptr;
    std::shared_ptr<WebcamElement> m_webcam;
    bool m_imageSelected = false;
    bool m_showsPlaceholder = false;
};
