#pragma once

#include <memory>

#include <QList>
#include <QPointer>

#include "Interface/ZRViewController.h"
#include "UI/TableView.h"

class BarButtonItem;
class WebcamDetailsCell;
class WebcamElement;
class WebcamsDataSource;
struct Notification;

// The details of one webcam: a header row (thumbnail, title, place, rating, views, age or refresh
// interval), the rows that open its other screens or share it, and in the bookmarks list a row that
// assigns it to collections. The right bar button bookmarks a directory webcam or edits a
// user-defined one. A tap on the header's thumbnail opens the viewer on the webcam's list (or flips
// back to it).
class DetailViewController : public ZRViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    enum class Row { Daylight, Timelapse, Articles, Weather, Map, WebPage, Share };
    static constexpr const char *kActionsReuseIdentifier = "DetailActionsTableViewCell";
    static constexpr qreal kDirectoryHeaderHeight = 132;
    static constexpr qreal kManualHeaderHeight = 113;
    static constexpr qreal kRowHeight = 44;

    explicit DetailViewController(QObject *parent = nullptr);
    ~DetailViewController() override;

    // Keeps the webcam, its list and its row; hides the bottom bar when pushed.
    void initController(const std::shared_ptr<WebcamElement> &webcam, WebcamsDataSource *dataSource, int index);
    // The opener put its own left item (the viewer's Done): no back button then.
    bool isLeftBarButtonItemSet() const { return m_leftBarButtonItemSet; }
    void setLeftBarButtonItemSet(bool set) { m_leftBarButtonItemSet = set; }

    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    WebcamsDataSource *dataSource() const { return m_dataSource; }
    int index() const { return m_index; }
    TableView *tableView() const { return m_tableView; }
    WebcamDetailsCell *headerCell() const;

    // The action rows, in order, for a webcam and the device: offline everything shares, a
    // user-defined webcam shows the place rows only with a position, a directory webcam adds
    // day/night (phones only), its time-lapse and its web page.
    static QList<Row> actionRows(bool online, bool manual, bool hasPosition, bool hasTimelapse, bool pad);
    // The action rows of the webcam shown, now.
    QList<Row> actionRows() const;
    // Whether a tap on the row opens anything; only such rows show the arrow.
    bool opensSomething(Row row) const;
    // Whether the table has the collections section (the bookmarks list only).
    bool hasCollectionsSection() const;

    void redisplay(const Notification &notification);
    void actionAddBookmark();
    void invokedEditManual();
    void shareAction();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // TableViewDataSource and TableViewDelegate
    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    qreal heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    TableViewCell::EditingStyle editingStyleForRowAtIndexPath(TableView *, const IndexPath &) override
    {
        return TableViewCell::EditingStyleNone;
    }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;

private:
    void selectHeader(const IndexPath &indexPath);
    void selectAction(Row row);
    // Pushes a screen made for this one unless the stack's top screen is of its class already.
    void pushUnlessOnTop(ViewController *screen);
    void installRightButton();

    std::shared_ptr<WebcamElement> m_webcam;
    QPointer<WebcamsDataSource> m_dataSource;
    int m_index = -1;
    bool m_leftBarButtonItemSet = false;
    QPointer<TableView> m_tableView;
    QPointer<BarButtonItem> m_rightButton;
};
