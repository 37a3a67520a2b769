#pragma once

#include "DataModel/LoadMoreTile.h"
#include "UI/GridViewCell.h"

class QLabel;

// The white tile after the loaded webcams of a tablet grid while more of the list can be loaded:
// one centred text of up to two lines.
class WebcamiPadLoadMoreCell : public GridViewCell, public LoadMoreTile {
    Q_OBJECT

public:
    static constexpr int kInset = 10;
    static constexpr int kFontSize = 12;
    static constexpr int kMinimumFontSize = 10;

    WebcamiPadLoadMoreCell(const QRect &frame, const QString &reuseIdentifier, QWidget *parent = nullptr);
    ~WebcamiPadLoadMoreCell() override;

    // Selectable (highlighted while touched), "LoadingMore".
    void showLoadMore() override;
    // Not selectable while the next page loads, "LoadingMore".
    void showLoadingMore() override;

    QLabel *title() const { return m_title; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setTitleText();
    void layoutSubviews();

    QLabel *m_title = nullptr;
};
