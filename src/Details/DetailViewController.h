#pragma once

#include <memory>

#include <QPointer>

#include "Interface/ZRViewController.h"

class ImageView;
class QLabel;
class WebcamElement;
class WebcamsDataSource;

// The details screen of one webcam of a list. For now it names the webcam and its place; the
// details issue brings the map, weather, articles and actions.
class DetailViewController : public ZRViewController {
    Q_OBJECT

public:
    explicit DetailViewController(QObject *parent = nullptr);
    ~DetailViewController() override;

    // Keeps the webcam, its list and its row; hides the bottom bar when pushed.
    void initController(const std::shared_ptr<WebcamElement> &webcam, WebcamsDataSource *dataSource, int index);

    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    WebcamsDataSource *dataSource() const { return m_dataSource; }
    int index() const { return m_index; }
    QLabel *placeLabel() const { return m_placeLabel; }

    void viewWillAppear(bool animated) override;

protected:
    void loadView() override;

private:
    void showWebcam();

    std::shared_ptr<WebcamElement> m_webcam;
    QPointer<WebcamsDataSource> m_dataSource;
    int m_index = -1;
    QLabel *m_placeLabel = nullptr;
    ImageView *m_pictureView = nullptr;
};
