#pragma once

#include <memory>
#include <optional>

#include <QPointF>
#include <QVariantMap>

#include "DataModel/WebcamTile.h"
#include "UI/TableViewCell.h"

class WebcamCellView;
class WebcamElement;

// One 320 by 90 row of a phone webcam list, drawn by its WebcamCellView. It tells a tap on the
// thumbnail (the viewer opens) from a tap on the text (the details open): a touch that begins less
// than 110 points from the left edge is a thumbnail tap. A thumbnail tap shows the thumbnail's
// highlight instead of turning the row blue.
class WebcamCell : public TableViewCell, public WebcamTile {
    Q_OBJECT

public:
    static constexpr const char *kListReuseIdentifier = "MainListCell";
    static constexpr const char *kBookmarksReuseIdentifier = "MainCell";
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 90;
    static constexpr qreal kThumbnailTapLimit = 110;
    static constexpr const char *kThumbnailTransition = "updateThumbTransition";

    explicit WebcamCell(CellStyle style = StyleDefault, const QString &reuseIdentifier = QString(),
                        QWidget *parent = nullptr);
    ~WebcamCell() override;

    // WebcamTile: keeps the webcam and hands both to the content view.
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam, bool bookmarkList) override;
    void setDatasource(WebcamsDataSource *) override {}
    void setGridView(QObject *) override {}
    std::shared_ptr<WebcamElement> getWebcam() const { return m_webcam; }

    // Lays the content out and paints it again.
    void redisplay();
    // For an image notice about this row's webcam: fades to the new look with the outcome.
    void redisplay(const QVariantMap &request, bool success);

    void setEditing(bool editing, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;
    void prepareForReuse() override;

    // Decides whether the touch (none: a thumbnail tap) went to the thumbnail and styles the row
    // for it. The screens call it with no touch, recheck false, redisplay and reset true before
    // they open the viewer.
    void updateSelectionBackground(const std::optional<QPointF> &touch, bool recheck, bool redisplay, bool reset);

    bool isImageSelected() const { return m_imageSelected; }
    void setImageSelected(bool selected) { m_imageSelected = selected; }
    WebcamCellView *webcamCellView() const { return m_webcamCellView; }
    void setWebcamCellView(WebcamCellView *view) { m_webcamCellView = view; }

protected:
    void layoutSubviews() override;
    void touchesBegan(const QPointF &position) override;
    void touchesMoved(const QPointF &position) override;
    void touchesEnded(const QPointF &position) override;
    void touchesCancelled() override;

private:
    void redisplayLater();
    // Selected or highlighted in a style that colours the row.
    bool isLit() const;

    std::shared_ptr<WebcamElement> m_webcam;
    bool m_imageSelected = false;
    WebcamCellView *m_webcamCellView = nullptr;
};
