#pragma once

#include <memory>

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class ActivityIndicatorView;
class ImageView;
class WebcamElement;

// What a tablet grid tile shows of one webcam: the framed thumbnail (with the highlight and the
// bookmark mark) as subviews in its top 150 points, and the title, the place, the age or interval
// text and the live, video and time-lapse badges drawn below it. The view is transparent; the
// thumbnail comes from the image queue's cache at layout, never from a download.
class WebcamiPadCellView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ isHighlighted WRITE setHighlighted)

public:
    // Where the texts and badges go, as a paint of the current state draws them.
    struct Drawing {
        struct Badge {
            QString imageName;
            QRectF rect;
        };
        QString ageText;
        QRectF ageRect;
        QList<Badge> badges;
        QString title;
        QRectF titleRect;
        QString city;
        QRectF cityRect;
    };

    explicit WebcamiPadCellView(const QRect &frame, QWidget *parent = nullptr);
    ~WebcamiPadCellView() override;

    // The bounds the view was made with; every position is relative to its origin.
    QRect contentRect() const { return m_contentRect; }

    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    // Another webcam starts over: no thumbnail, the spinner, no frame or mark, success.
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam);
    bool isBookmarkList() const { return m_bookmarkList; }
    void setBookmarkList(bool bookmarkList) { m_bookmarkList = bookmarkList; }
    bool isSuccess() const { return m_success; }
    void setSuccess(bool success) { m_success = success; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // Layout and paint on a later turn of the event loop; layoutIfNeeded brings a pending layout
    // forward.
    void setNeedsLayout();
    void layoutIfNeeded();
    Drawing drawing() const;

    QImage cachedImage() const { return m_cachedImage; }
    ImageView *imageView() const { return m_imageView; }
    ImageView *overlayView() const { return m_overlayView; }
    ImageView *selectedView() const { return m_selectedView; }
    ImageView *bookmarkIcon() const { return m_bookmarkIcon; }
    ActivityIndicatorView *activityView() const { return m_activityView; }

    // The placeholder of a missing or removed thumbnail, its corners rounded once for all tiles.
    static QImage emptyThumbnail();

protected:
    void layoutSubviews();
    void paintEvent(QPaintEvent *event) override;

private:
    QRect m_contentRect;
    QImage m_cachedImage;
    ImageView *m_imageView = nullptr;
    ImageView *m_overlayView = nullptr;
    ImageView *m_selectedView = nullptr;
    ImageView *m_bookmarkIcon = nullptr;
    ActivityIndicatorView *m_activityView = nullptr;
    std::shared_ptr<WebcamElement> m_webcam;
    bool m_bookmarkList = false;
    bool m_highlighted = false;
    bool m_success = true;
    bool m_layoutPending = false;
};
