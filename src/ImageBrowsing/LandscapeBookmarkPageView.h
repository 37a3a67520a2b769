#pragma once

#include <QList>
#include <QWidget>

class ActivityIndicatorView;
class LandscapeImageView;
class TWLabel;

// One page of the landscape pager: six thumbnails in two rows of three, each title under its
// thumbnail, and the spinner shown in the sixth place while the list loads more. Page p shows the
// webcams at list indices 6p to 6p + 5.
class LandscapeBookmarkPageView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTiles = 6;

    explicit LandscapeBookmarkPageView(QWidget *parent = nullptr);
    ~LandscapeBookmarkPageView() override;

    // Slots 0 to 5.
    LandscapeImageView *imageView(int slot) const { return m_imageViews.value(slot); }
    TWLabel *label(int slot) const { return m_labels.value(slot); }
    ActivityIndicatorView *activityIndicatorView() const { return m_activityIndicatorView; }

    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int page) { m_pageIndex = page; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutTiles();

    QList<LandscapeImageView *> m_imageViews;
    QList<TWLabel *> m_labels;
    ActivityIndicatorView *m_activityIndicatorView = nullptr;
    int m_pageIndex = 0;
};
