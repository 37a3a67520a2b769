#pragma once

#include <memory>

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class ActivityIndicatorView;
class ImageView;
class WebcamCell;
class WebcamElement;

// The content of a phone list row: the thumbnail in its frame with the highlight and the bookmark
// mark as subviews, and the age or interval text, the badges, the title and the place drawn in one
// paint of an opaque view, so that long lists scroll smoothly. The thumbnail comes from the image
// queue's memory cache at layout; the view never downloads.
class WebcamCellView : public QWidget {
    Q_OBJECT

public:
    // Where the texts and badges go, as a paint of the current state lays them out.
    struct TextLayout {
        struct Badge {
            QString imageName;
            QRectF rect;
        };
        QString ageText;
        QRectF ageRect;
        QList<Badge> badges;
        QString title;
        QRectF titleRect;
        QString place;
        QRectF placeRect;
        // The title box: below the age text and badges, or beside them.
        QRectF titleBox;
    };

    static constexpr int kThumbnailWidth = 99;
    static constexpr int kThumbnailHeight = 74;

    explicit WebcamCellView(const QRect &frame, QWidget *parent = nullptr);
    ~WebcamCellView() override;

    WebcamCell *cellView() const { return m_cellView; }
    void setCellView(WebcamCell *cell) { m_cellView = cell; }
    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    // Another webcam starts over: no thumbnail, the spinner, success.
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam);
    bool isSuccess() const { return m_success; }
    void setSuccess(bool success) { m_success = success; }
    bool isBookmarkList() const { return m_bookmarkList; }
    void setBookmarkList(bool bookmarkList) { m_bookmarkList = bookmarkList; }
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { m_editing = editing; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // Layout and paint on the next turn of the event loop; layoutIfNeeded brings a pending layout
    // forward.
    void setNeedsLayout();
    void layoutIfNeeded();
    TextLayout textLayout() const;

    QImage cachedImage() const { return m_cachedImage; }
    // It shows its webcam's thumbnail as the memory cache holds it now, after a success: an image
    // notice of success would show the same.
    bool showsCachedThumbnail() const;
    ImageView *imageView() const { return m_imageView; }
    ImageView *overlayView() const { return m_overlayView; }
    ImageView *selectedView() const { return m_selectedView; }
    ImageView *bookmarkIcon() const { return m_bookmarkIcon; }
    ActivityIndicatorView *activityView() const { return m_activityView; }

    // Made once for all rows: the placeholder thumbnail, ready to draw.
    static QImage placeholderThumbnail();

protected:
    void layoutSubviews();
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool isDeleting() const;

    QImage m_cachedImage;
    ImageView *m_imageView = nullptr;
    ImageView *m_overlayView = nullptr;
    ImageView *m_selectedView = nullptr;
    ImageView *m_bookmarkIcon = nullptr;
    ActivityIndicatorView *m_activityView = nullptr;
    QPointer<WebcamCell> m_cellView;
    std::shared_ptr<WebcamElement> m_webcam;
    bool m_success = true;
    bool m_bookmarkList = false;
    bool m_editing = false;
    bool m_highlighted = false;
    bool m_layoutPending = false;
};
