#pragma once

#include "Maps/AnnotationView.h"
#include "MyAnnotationImage.h"

// The drawn marker of a webcam on the search maps: the webcam's icon in a frame, 38 by 38 points,
// centred on the webcam's place.
class MyMapAnnotationView : public AnnotationView {
    Q_OBJECT

public:
    static constexpr int kSize = 38;
    static constexpr QRect kIconRect{3, 3, 32, 32};

    MyMapAnnotationView(std::shared_ptr<Annotation> annotation, const QString &reuseIdentifier,
                        QWidget *parent = nullptr);

    // 38 by 38 for a MyAnnotation itself, no size for any other annotation.
    void setAnnotation(std::shared_ptr<Annotation> annotation) override;
    // Redraws when the request is about the marker's webcam's icon; anything else leaves it alone.
    void redisplay(const QVariantMap &request);

    // The icon drawn, null while the image queue has none in memory.
    QImage icon() const { return m_icon.image(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followWebcam();

    MyAnnotationImage m_icon;
};
