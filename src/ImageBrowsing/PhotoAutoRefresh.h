#pragma once

#include <optional>

#include <QString>
#include <QVariantMap>

class PhotoViewController;
struct Notification;

// The viewer's reloads of the page shown: whether and how to reload it (the directory's copy after
// a while, a camera of its own by its update interval), the auto refresh with its countdown and the
// age shown under the picture, and the image queue's answers with their fall-back to the
// directory's copy.
class PhotoAutoRefresh final {
public:
    explicit PhotoAutoRefresh(PhotoViewController &viewer)
        : m_viewer(viewer)
    {}

    void reloadImage(bool force, bool setScale, bool forceTravel);
    void reloadWebcamsTravel(int index);
    void reloadWebcamLive(int index);
    void reloadWebcam(int index);
    void reloadLive(std::optional<double> userInfo);
    void setupRefreshCurrentLocationImageTimer(bool force);
    void invalidateReloadCurrentLocationImageTimer();
    void stopAutoRefresh();
    void activateAutoRefresh();
    void deactivateAutoRefresh();
    void cancelLoadingTimer();
    void startTimestampTimer();
    void stopTimestampTimer();
    // Forgets the fall-back waiting for the page left.
    void cancelFallback();
    void updateScreen(int index);
    void updateTimestampView();
    void setIsLoading(bool loading, int index);
    void setIsLoading(const Notification &notification);
    void updateImage(const Notification &notification);
    void setStopLoading(const Notification &notification);
    void updateFailed(const Notification &notification);

private:
    void armLoadingTimer(double seconds, std::optional<double> userInfo);
    bool matches(const QVariantMap &object) const;
    void showTimedHUD(const QString &text, double seconds);
    void issueFallback();

    PhotoViewController &m_viewer;
};
