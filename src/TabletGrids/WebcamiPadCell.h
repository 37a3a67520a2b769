#pragma once

#include <memory>

#include <QPointer>
#include <QVariantMap>

#include "DataModel/WebcamTile.h"
#include "UI/GridViewCell.h"

class WebcamiPadCellView;
class WebcamsGridView;

// The 200 by 200 tile of one webcam in a tablet grid. Its WebcamiPadCellView stands straight in
// the tile (not in the component's content view) and resizes with it.
class WebcamiPadCell : public GridViewCell, public WebcamTile {
    Q_OBJECT

public:
    static constexpr const char *kThumbnailTransition = "updateThumbTransition";

    WebcamiPadCell(const QRect &frame, const QString &reuseIdentifier, QWidget *parent = nullptr);
    ~WebcamiPadCell() override;

    // WebcamTile: the view starts over only for another webcam, and learns bookmarkList when it
    // changed.
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam, bool bookmarkList) override;
    void setDatasource(WebcamsDataSource *dataSource) override;
    void setGridView(QObject *gridView) override;
    std::shared_ptr<WebcamElement> getWebcam() const { return m_webcam; }
    WebcamsDataSource *datasource() const;
    WebcamsGridView *gridView() const;

    // Lays the view out and paints it again.
    void redisplay();
    // For an image notice about this tile's webcam (its thumbnail, or any image of a user-defined
    // webcam): fades to the new look with the outcome.
    void redisplay(const QVariantMap &request, bool success);

    WebcamiPadCellView *webcamCellView() const { return m_webcamCellView; }
    QWidget *theContentView() const { return m_theContentView; }
    void setTheContentView(QWidget *view);

private:
    std::shared_ptr<WebcamElement> m_webcam;
    WebcamiPadCellView *m_webcamCellView = nullptr;
    QPointer<QWidget> m_theContentView;
    QPointer<QObject> m_datasource;
    QPointer<QObject> m_gridView;
};
