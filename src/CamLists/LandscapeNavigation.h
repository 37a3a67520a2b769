#pragma once

#include <QPointer>

#include "DataModel/WebcamsDataSource.h"
#include "Interface/BaseViewController.h"
#include "UI/ScrollView.h"

class LandscapeBookmarkPageView;
class NavigationBar;
class NavigationItem;
class PageControl;
class QLabel;
class WebcamElement;
struct Notification;

// The phone's landscape pager of thumbnails over the list that was in front in portrait: six a page,
// paged sideways, two page views carrying every page. It loads more through the list's own screen,
// and a tapped thumbnail opens the viewer on that row. The list screens tell it when new content
// arrived; it waits for content while it has no webcam to show.
//
// The list screens it asks to load are sent their messages by name (Q_INVOKABLE): "loadNew",
// "loadRandom", "searchNearby", "doSearch", "doNearbySearch", "doCountrySearch", and "countrySearch",
// "geoSearch", "searchText", "dataStorage" read the same way; a screen that lacks one is not asked.
class LandscapeNavigation : public BaseViewController, public ScrollViewDelegate {
    Q_OBJECT

public:
    static constexpr int kThumbnailsPerPage = 6;
    static constexpr int kTitleBarHeight = 32;
    static constexpr int kPageControlHeight = 16;
    static constexpr double kImageRetryDelay = 0.2;
    static constexpr double kLabelRefreshDelay = 0.5;
    static constexpr double kBookmarksPollDelay = 0.2;

    explicit LandscapeNavigation(QObject *parent = nullptr);
    ~LandscapeNavigation() override;

    // ---- Page formulas
    static int pagesForWebcams(int count);
    // The page that holds the row, one page back when that page lies past the content.
    static int pageForScrollRow(int row, int count);
    // The first row of the page nearest to the offset.
    static int scrollRowForOffset(qreal offsetX, qreal pageWidth);

    // The list and its WebcamListType, which chooses the title and the screen that loads it.
    void initControllers(WebcamsDataSource *dataSource, int storageIndex);
    WebcamsDataSource *dataSource() const { return m_dataSource; }
    int storageIndex() const { return m_storageIndex; }
    bool isBookmarkTable() const { return m_isBookmarkTable; }
    ViewController *listController() const { return m_listController; }
    int listType() const { return m_listType; }
    QString screenTitle() const { return m_screenTitle; }
    bool isScrolling() const { return m_isScrolling; }
    int leftPageToLoad() const { return m_leftPageToLoad; }

    bool isWaitingForContent() const { return m_waitingForContent; }
    // Recounts the list: waiting while it is empty, the empty text only then, one page per six;
    // content that grew refills both pages.
    void updateContentSize();
    int pageCount() const { return m_pageCount; }

    // Asks the list's screen for webcams: the next page, or the first while the list is empty.
    void loadNew();
    // Polls the bookmarks until they have webcams or the pager left.
    void updateBookmarksList();

    void applyNewPageIndex(int page, LandscapeBookmarkPageView *view);
    void updateImagesAndLabels(int page, LandscapeBookmarkPageView *view);
    void updateLabels(int page, LandscapeBookmarkPageView *view);
    // The labels of the view's page, deferred while the user scrolls.
    void updateLabels(LandscapeBookmarkPageView *view);
    void scrollToAccountViewAtIndex(int index, bool animated);

    QLabel *emptyLabel() const { return m_emptyText; }
    PageControl *pageControl() const { return m_pageControl; }
    NavigationBar *titleBar() const { return m_titleBar; }
    NavigationItem *titleText() const { return m_titleTextItem; }
    ScrollView *scrollView() const { return m_scrollView; }
    LandscapeBookmarkPageView *currentPageView() const { return m_currentPageView; }
    LandscapeBookmarkPageView *nextPageView() const { return m_nextPageView; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewWillBeginDragging(ScrollView *scrollView) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;
    void scrollViewDidEndScrollingAnimation(ScrollView *scrollView) override;

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int webcamCount() const;
    qreal pageWidth() const;
    void updateImages(const Notification &notice);
    // Asks the image queue for the thumbnail; a bookmark not yet refreshed joins the collection.
    void updateCache(const std::shared_ptr<WebcamElement> &webcam, QList<std::shared_ptr<WebcamElement>> &collection);
    void setPageViewsTakeTouches(bool take);
    // The scroll view changed size: pages, content and offset follow its new width.
    void layoutPages();
    void stopBookmarksPoll();

    QPointer<WebcamsDataSource> m_dataSource;
    QPointer<ViewController> m_listController;
    int m_storageIndex = 0;
    bool m_isBookmarkTable = false;
    int m_listType = 0;
    QString m_screenTitle;
    bool m_waitingForContent = false;
    bool m_isScrolling = false;
    int m_leftPageToLoad = 0;
    int m_pageCount = 0;
    // The screen of an empty list was asked once; the empty page shows until its answer.
    bool m_askedForEmptyList = false;
    // The bookmarks poll marked the list as loading; cleared when the poll ends.
    QPointer<WebcamsDataSource> m_pollMarkedLoading;

    NavigationBar *m_titleBar = nullptr;
    NavigationItem *m_titleTextItem = nullptr;
    ScrollView *m_scrollView = nullptr;
    QLabel *m_emptyText = nullptr;
    PageControl *m_pageControl = nullptr;
    LandscapeBookmarkPageView *m_currentPageView = nullptr;
    LandscapeBookmarkPageView *m_nextPageView = nullptr;
};
