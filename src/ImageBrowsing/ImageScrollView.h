#pragma once

#include <atomic>
#include <optional>

#include <QImage>
#include <QVariantList>

#include "UI/DelegatePointer.h"
#include "UI/GestureRecognizer.h"
#include "UI/ScrollView.h"

class ImageScrollView;
class ImageView;
class TapGestureRecognizer;

// What a page tells its screen; the call is optional.
class ImageScrollViewDelegate {
public:
    virtual ~ImageScrollViewDelegate() = default;
    virtual void singleTapDetected() {}
    // The zoom changed: the picture may now be drawn larger than its pixels.
    virtual void imageScrollViewDidZoom(ImageScrollView * /*page*/) {}
};

// One zoomable picture: a page of the viewer, the day/night picture, the live stream. It fits the
// picture into the view at its minimum zoom, keeps a smaller picture in the middle, toggles between
// fit and its maximum zoom on a double tap and tells its delegate of a single tap. A newer picture
// of the same size fades in and keeps the zoom; another size or the first real picture after a
// placeholder rebuilds the page at fit. While the user pinches, new pictures wait.
class ImageScrollView : public ScrollView, public ScrollViewDelegate, public GestureRecognizerDelegate {
    Q_OBJECT

public:
    // How often a picture that came during a pinch looks again whether the pinch is over.
    static constexpr double kZoomingRetrySeconds = 0.1;
    static constexpr double kUpdateTransitionSeconds = 0.6;
    // The name of the fade a newer picture comes in with.
    static constexpr const char *kUpdateTransition = "updateFullscreenTransition";

    explicit ImageScrollView(const QRect &frame = QRect(), QWidget *parent = nullptr);
    ~ImageScrollView() override;

    bool hasImage() const;
    // An empty picture at zoom 1 takes the place of the one shown.
    void removeImage();
    // Rebuilds the page around the picture at fit zoom; didReplace: it is a placeholder.
    void displayImage(const QImage &image, bool didReplace);
    // A newer picture of this page: fades in place when it has the size of the one shown.
    void updateImage(const QImage &image, bool setScale, bool didReplace);
    // The picture shown, with more pixels: takes its place at once, zoom and position kept.
    // Nothing when it is not of the shown picture's size.
    void showSharperImage(const QImage &image);
    // After the view changed size (a turn): new limits, the zoom carried over, the point in the
    // middle kept there.
    void adjustImageScale(const QSizeF &imageSize, bool resetContent);
    // Centres the picture where it is smaller than the view.
    void redisplayImage();
    void configureForImageSize(const QSizeF &imageSize, bool setScale);
    void setupNoZoom();
    QRectF zoomRectForScale(qreal scale, const QPointF &center) const;
    // The retries of a call that came during a pinch: (image, setScale, didReplace) and
    // (image, didReplace).
    void updateImageDelayed(const QVariantList &arguments);
    void displayImageDelayed(const QVariantList &arguments);
    void handleDoubleTapGesture(GestureRecognizer *recognizer);
    void handleSingleTapGesture(GestureRecognizer *recognizer);

    ImageView *imageView() const { return m_imageView; }
    QPointF cacheContentOffset() const { return m_cacheContentOffset; }
    QSizeF currentImageSize() const { return m_currentImageSize; }
    bool showingReplacement() const { return m_showingReplacement; }
    void setShowingReplacement(bool replacement) { m_showingReplacement = replacement; }
    uint index() const { return m_index.load(); }
    void setIndex(uint index) { m_index.store(index); }
    bool showVideo() const { return m_showVideo; }
    void setShowVideo(bool showVideo) { m_showVideo = showVideo; }
    bool scaleToFit() const { return m_scaleToFit; }
    void setScaleToFit(bool scaleToFit) { m_scaleToFit = scaleToFit; }
    ImageScrollViewDelegate *imageScrollViewDelegate() const { return m_imageScrollViewDelegate.get(); }
    void setImageScrollViewDelegate(ImageScrollViewDelegate *delegate) { m_imageScrollViewDelegate = delegate; }
    TapGestureRecognizer *doubleTapRecognizer() const { return m_doubleTap; }
    TapGestureRecognizer *singleTapRecognizer() const { return m_singleTap; }

    QWidget *viewForZoomingInScrollView(ScrollView *scrollView) override;
    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewDidZoom(ScrollView *scrollView) override;

protected:
    void layoutContent() override;

private:
    bool deferWhileZooming(const QString &callName, const QVariantList &arguments);
    ImageView *makeImageView(const QImage &image);
    void dropImageView();
    qreal fitScale(const QSizeF &imageSize) const;
    void noteCentre();

    ImageView *m_imageView = nullptr;
    TapGestureRecognizer *m_doubleTap = nullptr;
    TapGestureRecognizer *m_singleTap = nullptr;
    DelegatePointer<ImageScrollViewDelegate> m_imageScrollViewDelegate;
    QPointF m_cacheContentOffset;
    QSizeF m_currentImageSize;
    // The point of the picture (at zoom 1) in the middle of the view, as the user last left it.
    std::optional<QPointF> m_centre;
    std::atomic<uint> m_index{0};
    bool m_showingReplacement = false;
    bool m_showVideo = false;
    bool m_scaleToFit = true;
};
