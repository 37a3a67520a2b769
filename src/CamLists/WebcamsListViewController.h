#pragma once

#include <QList>
#include <QString>

#include "Foundation/TextKey.h"
#include "Interface/ZRViewController.h"

class ActivityIndicatorView;
class EGOGradientView;
class QLabel;
class WebcamsDataSource;
class WebcamsTravelDataSource;
struct Notification;

// The base of the phone list screens and the tablet grid screens. It owns the views that stand in
// for a list that is loading, empty or offline, and connects the screen to the directory list
// notices and to the return of the program to the foreground.
//
// The list states:
//   loading  list hidden, blank view hidden, searching label and spinner shown and spinning
//   loaded   list shown, blank view hidden, searching views hidden and stopped
//   empty    list hidden, blank view with the screen's empty texts, searching views hidden, stopped
//   offline  list hidden, blank view with the offline texts, searching views as they are
//
// Every loaded screen sees every list answer; a failure reaches loadFailed only when one of the
// screen's own data sources waits for that address, so a failed request of another screen changes
// nothing here.
class WebcamsListViewController : public ZRViewController {
    Q_OBJECT

public:
    explicit WebcamsListViewController(QObject *parent = nullptr);
    ~WebcamsListViewController() override;

    // Views of the blank and searching states; made with the screen's view.
    QLabel *emptyText() const { return m_emptyText; }
    EGOGradientView *blankView() const { return m_blankView; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *searchingLabel() const { return m_searchingLabel; }
    ActivityIndicatorView *searchingActivity() const { return m_searchingActivity; }

    // The data source whose list the screen shows; none for a screen without a list yet.
    virtual WebcamsDataSource *currentDataSource() const { return nullptr; }
    // Every data source of the screen (one per segment); by default the current one.
    virtual QList<WebcamsDataSource *> listDataSources() const;
    // The directory data source among the screen's own that waits for the answer of this address.
    WebcamsTravelDataSource *dataSourceWaitingFor(const QString &url) const;

    void viewDidDisappear(bool animated) override;

    // The list states of the table above.
    void showLoadingState();
    void showLoadedState();
    void showEmptyState();
    void showOfflineState();
    // Ready for an empty answer: the blank view's texts.
    void setEmptyTexts(TextKey title, TextKey text);
    // The blank view's texts for a list whose request failed: they say whether the directory could
    // not be reached, did not answer in time, or answered with nothing usable.
    void setListFailedTexts(const QString &url);
    // Both the list and the blank view hidden; the searching views as they are.
    void hideListViews();
    // Over a list that a filter or a search leaves empty, from `top` of the list down: says so while
    // the list, its search bar and the title stay usable. An empty text hides it.
    void showFilteredEmptyText(const QString &text, int top);
    QLabel *filteredEmptyText() const { return m_filteredEmptyText; }

    // A reload of the current list from its start: it runs from beginRefresh until the answer or
    // the failure of the request it sent (refreshRequestEnded), or until endRefresh (a segment
    // switch, going offline). A second refresh is refused while one runs.
    bool isRefreshAction() const { return m_refreshAction; }
    void beginRefresh() { m_refreshAction = true; m_refreshURL.clear(); }
    // After the refresh's request went out: the address the refresh waits for; none ends it.
    void refreshRequestSent(const QString &url);
    // An answer or failure of this address arrived; true when it ended the refresh.
    bool refreshRequestEnded(const QString &url);
    void endRefresh() { m_refreshAction = false; m_refreshURL.clear(); }

protected:
    void loadView() override;
    void viewDidLoad() override;

    // The view that holds the list (a table's container, a grid); none in the base.
    virtual QWidget *listContainer() const { return nullptr; }

    // A directory list answer ({"url", "data"}) reached the screen; every screen gets every answer.
    virtual void loadSuccess(const Notification &notice);
    // The request of this address, which one of the screen's data sources waits for, failed.
    virtual void loadFailed(const QString &url);
    // The program came back to the foreground.
    virtual void refreshAfterWakeUp();

    // A directory answer ({"url", "data"}) that one of the screen's data sources waits for: parsed
    // into that data source (a segment the user left keeps it for the user's return) and the
    // refresh it belongs to ended (endedRefresh). None for another screen's answer.
    WebcamsTravelDataSource *acceptListAnswer(const Notification &notice, bool *endedRefresh = nullptr);

private:
    void observeListNotices();
    void stopObservingListNotices();
    void showSearching(bool shown);

    QLabel *m_emptyText = nullptr;
    QLabel *m_filteredEmptyText = nullptr;
    EGOGradientView *m_blankView = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_searchingLabel = nullptr;
    ActivityIndicatorView *m_searchingActivity = nullptr;
    bool m_refreshAction = false;
    QString m_refreshURL;
};
