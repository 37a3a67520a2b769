#pragma once

#include <atomic>

#include <QObject>
#include <QString>

// The program-wide state that the data layer needs: the change times of the three lists and the
// bookmark-added flag, plus hooks for screen work the model asks for. The screen-side delegate
// derives from it and installs itself; until then a default instance answers, whose hooks do
// nothing. The change-time getters may be called from any thread.
class ApplicationDelegate : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApplicationDelegate)

public:
    // 1.0 stands for a list that has never changed.
    static constexpr double kNeverChangedTimestamp = 1.0;
    // Settings switch: the next start deletes the bookmarks, the collections and the image cache
    // once. Also raised while the legacy import runs, so that a crash in it is reset.
    static inline const QString kAutoSettingsResetDBFileKey = QStringLiteral("AutoSettingsResetDBFileKey");

    explicit ApplicationDelegate(QObject *parent = nullptr);
    ~ApplicationDelegate() override;

    // The installed delegate, else a default one.
    static ApplicationDelegate *shared();
    // Installs the delegate (nullptr goes back to the default). A destroyed delegate uninstalls
    // itself.
    static void setShared(ApplicationDelegate *delegate);

    // Change times, seconds since 1970.
    double lastBookmarkChangeTimestamp() const { return m_lastBookmarkChangeTimestamp; }
    void setLastBookmarkChangeTimestamp(double timestamp) { m_lastBookmarkChangeTimestamp = timestamp; }
    double lastCollectionsChangeTimestamp() const { return m_lastCollectionsChangeTimestamp; }
    void setLastCollectionsChangeTimestamp(double timestamp) { m_lastCollectionsChangeTimestamp = timestamp; }
    double lastSearchHistoryChangeTimestamp() const { return m_lastSearchHistoryChangeTimestamp; }
    void setLastSearchHistoryChangeTimestamp(double timestamp) { m_lastSearchHistoryChangeTimestamp = timestamp; }
    // The bookmark change time in whole seconds.
    int getLastBookmarkChangeTimestamp() const;

    // A bookmark was added since the flag was last reset; setting it also makes now the bookmark
    // change time.
    bool isBookmarkAdded() const { return m_bookmarkAdded; }
    void setBookmarkAdded();
    void resetBookmarkAdded() { m_bookmarkAdded = false; }

    // The device position as "latitude longitude" with four decimals each, "none" when no position
    // can be had, or a null text while no detection has answered. Main thread only.
    QString currentLocation() const { return m_currentLocation; }
    void setCurrentLocation(const QString &location) { m_currentLocation = location; }

    // Forward to the program-wide network activity count; callable from any thread.
    void increaseNumberOfRequestsRunning();
    void decreaseNumberOfRequestsRunning();

    // Screen hooks.
    // The bookmarks screen reloads after cloud data replaced the lists.
    virtual void refreshBookmarksFromiCloud() {}
    // The bookmarks screen refreshes itself when it is the current tab.
    virtual void refreshBookmarks() {}
    // The bookmarks screen redraws its cells when it is the one shown (a refresh changed records).
    virtual void updateBookmarkCells() {}
    // The phone's landscape pager, when it waits for content, shows the bookmarks that arrived.
    virtual void refreshWaitingLandscapePager() {}

private:
    std::atomic<double> m_lastBookmarkChangeTimestamp{kNeverChangedTimestamp};
    std::atomic<double> m_lastCollectionsChangeTimestamp{kNeverChangedTimestamp};
    std::atomic<double> m_lastSearchHistoryChangeTimestamp{kNeverChangedTimestamp};
    std::atomic<bool> m_bookmarkAdded{false};
    QString m_currentLocation;
};
