#pragma once

#include <memory>

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class ImageView;
class TapGestureRecognizer;
class WebcamElement;
class WebcamsDataSource;

// One thumbnail of the landscape pager: the webcam's cached thumbnail under a frame, lit while a
// finger rests on it; a tap opens the viewer on the webcam's row.
class LandscapeImageView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kSize{128, 96};

    explicit LandscapeImageView(QWidget *parent = nullptr);
    ~LandscapeImageView() override;

    void initialize(const std::shared_ptr<WebcamElement> &webcam, int index, WebcamsDataSource *dataStorage);
    // Shows what the image cache holds for the webcam; asks the image queue only when it holds
    // nothing.
    void redisplay();
    // Redisplays when the dictionary names this tile's thumbnail.
    bool updateImage(const QVariantMap &dictionary);
    void switchToFullscreen();

    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    int index() const { return m_index; }
    WebcamsDataSource *dataStorage() const;
    ImageView *thumbnailView() const { return m_thumbnailView; }
    ImageView *highlightView() const { return m_highlightView; }
    // The empty thumbnail is shown (removed webcam, or nothing cached yet).
    bool showsEmptyThumbnail() const { return m_showsEmptyThumbnail; }

protected:
    bool event(QEvent *event) override;

private:
    void showImage(const QImage &image, bool empty);

    std::shared_ptr<WebcamElement> m_webcam;
    int m_index = 0;
    QPointer<WebcamsDataSource> m_dataStorage;
    ImageView *m_thumbnailView = nullptr;
    ImageView *m_frameView = nullptr;
    ImageView *m_highlightView = nullptr;
    TapGestureRecognizer *m_tap = nullptr;
    bool m_showsEmptyThumbnail = false;
};
