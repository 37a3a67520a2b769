#pragma once

#include <QString>

class BarButtonItem;
class PhotoViewController;

// The viewer's bars: the items of the top and bottom bar and what they do, the band with the
// picture's age and the live mark, the play/pause slot, the reload marks and the bars' hiding and
// showing with a tap.
class PhotoViewerBars final {
public:
    static constexpr int kBandHeight = 24;
    static constexpr int kActivitySize = 25;

    explicit PhotoViewerBars(PhotoViewController &viewer)
        : m_viewer(viewer)
    {}

    void buildBars();
    BarButtonItem *item(const QString &name) const;
    BarButtonItem *slotItem() const;
    void placeBand();
    void updateInterface();
    void updateReloadButton(bool pause);
    void updatePlayButton(int state, bool enabled);
    void showAutoRefreshing();
    void hideAutoRefreshing();
    void updateLiveManualProgressView(bool reset);
    void hideInterface();
    void showInterface();
    void hideShowInterface();
    void resizeBars();

private:
    void performItem(const QString &name);

    PhotoViewController &m_viewer;
};
