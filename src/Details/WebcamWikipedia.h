#pragma once

#include <memory>

#include <QList>
#include <QPointer>
#include <QString>

#include "Foundation/DispatchQueue.h"
#include "Interface/ZRViewController.h"
#include "Net/HttpClient.h"
#include "Networking/GeoServiceRequest.h"
#include "UI/TableView.h"

class LoadMoreTableViewCell;
class PhotoViewController;
class Popover;
class WebcamWikipediaEntry;

// Encyclopaedia articles near a webcam (up to 25 within 50 km) from the geographic web service, in
// the person's language and once more in English when that finds none. A tap opens the article.
// Thumbnails are fetched one at a time in the order the rows ask for them.
class WebcamWikipedia : public ZRViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    static constexpr int kRadius = 50;
    static constexpr int kMaxRows = 25;
    static constexpr int kThumbnailTimeoutMs = 10000;
    static constexpr qint64 kMaxThumbnailBytes = 2 * 1024 * 1024;

    explicit WebcamWikipedia(QObject *parent = nullptr);
    ~WebcamWikipedia() override;

    void initController(const QString &position, bool customUI, Popover *popOver, PhotoViewController *photo);

    const QList<std::shared_ptr<WebcamWikipediaEntry>> &wikipediaDictionary() const { return m_entries; }
    QString latitude() const { return m_latitude; }
    QString longitude() const { return m_longitude; }
    TableView *tableView() const { return m_tableView; }
    bool networkError() const { return m_networkError; }
    bool loadEnglish() const { return m_loadEnglish; }
    bool isRunning() const { return m_request.isRunning(); }

    void loadWikipedia();
    void loadWebcamWikipedia(const QUrl &address);
    void onDismiss();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // TableViewDataSource and TableViewDelegate
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    qreal heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    TableViewCell::EditingStyle editingStyleForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void requestFinished(const GeoServiceRequest::Outcome &outcome);
    QUrl articlesAddress() const;
    void queueThumbnail(const std::shared_ptr<WebcamWikipediaEntry> &entry);
    void fetchNextThumbnail();
    void thumbnailArrived(const std::shared_ptr<WebcamWikipediaEntry> &entry, const QImage &image);

    TableView *m_tableView = nullptr;
    GeoServiceRequest m_request;
    QList<std::shared_ptr<WebcamWikipediaEntry>> m_entries;
    // Thumbnails wait here in the order asked for; one is fetched and decoded at a time.
    QList<std::shared_ptr<WebcamWikipediaEntry>> m_thumbnailQueue;
    HttpClient::Handle m_thumbnailFetch;
    bool m_thumbnailBusy = false;
    OperationQueue m_decodeQueue{QStringLiteral("ArticleThumbnails"), 1};
    bool m_networkError = false;
    bool m_loadEnglish = false;
    bool m_newLocation = false;
    bool m_customUI = false;
    QPointer<Popover> m_popOver;
    QPointer<PhotoViewController> m_photo;
    QString m_latitude;
    QString m_longitude;
};
