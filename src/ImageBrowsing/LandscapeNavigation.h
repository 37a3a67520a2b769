#pragma once

#include <QPointer>

#include "Interface/BaseViewController.h"

class QLabel;
class ScrollView;
class WebcamsDataSource;

// The phone's landscape pager of thumbnails, six a page, over the list it is armed with. The lists
// tell it when new content arrived; it waits for content while it has no webcam to show.
class LandscapeNavigation : public BaseViewController {
    Q_OBJECT

public:
    static constexpr int kThumbnailsPerPage = 6;

    explicit LandscapeNavigation(QObject *parent = nullptr);
    ~LandscapeNavigation() override;

    // The list and its WebcamListType, which chooses the title.
    void initControllers(WebcamsDataSource *dataSource, int storageIndex);
    WebcamsDataSource *dataSource() const { return m_dataSource; }
    int storageIndex() const { return m_storageIndex; }

    bool isWaitingForContent() const { return m_waitingForContent; }
    // Recounts the list: waiting while it is empty, the empty text only then, one page per six.
    void updateContentSize();
    int pageCount() const { return m_pageCount; }
    QLabel *emptyLabel() const { return m_emptyLabel; }

    void viewWillAppear(bool animated) override;

protected:
    void loadView() override;

private:
    int webcamCount() const;

    QPointer<WebcamsDataSource> m_dataSource;
    int m_storageIndex = 0;
    bool m_waitingForContent = true;
    int m_pageCount = 0;
    ScrollView *m_scrollView = nullptr;
    QLabel *m_emptyLabel = nullptr;
};
