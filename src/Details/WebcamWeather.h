#pragma once

#include <memory>

#include <QPointer>
#include <QString>
#include <QUrl>

#include "Interface/ZRViewController.h"
#include "Networking/GeoServiceRequest.h"
#include "UI/TableView.h"

class ActionSheet;
class BarButtonItem;
class PhotoViewController;
class Popover;
class WebcamWeatherEntry;

// The latest observation of the weather station nearest to a webcam and the local time there, from
// the geographic web service: the weather request, then the time request. The action button opens
// the station's forecast on the outside weather site.
class WebcamWeather : public ZRViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT

public:
    explicit WebcamWeather(QObject *parent = nullptr);
    ~WebcamWeather() override;

    // Before the screen shows: the position ("latitude longitude"), the styled bar of the details
    // screen or the plain one of a popover, and the popover and viewer it stands in, if known.
    void initController(const QString &position, bool customUI, Popover *popOver, PhotoViewController *photo);

    const std::shared_ptr<WebcamWeatherEntry> &weatherEntry() const { return m_weatherEntry; }
    QString latitude() const { return m_latitude; }
    QString longitude() const { return m_longitude; }
    QString errorMessage() const { return m_errorMessage; }
    bool noDataFound() const { return m_noDataFound; }
    bool isRunning() const { return m_request.isRunning(); }
    bool weatherDataAvailable() const { return m_weatherDataAvailable; }
    bool astronomieDataAvailable() const { return m_astronomieDataAvailable; }
    TableView *tableView() const { return m_tableView; }
    // The right bar button that opens the forecast choice.
    BarButtonItem *actionButton() const { return m_actionButton; }
    ActionSheet *forecastSheet() const { return m_sheet; }

    void loadWeather();
    void loadTime();
    void loadWebcamWeather(const QUrl &address);
    void showValues();
    void actionSheet();

    // The station's forecast page on the weather site, in its phone or tablet form.
    static QUrl forecastURL(const QString &icao, bool tablet);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // TableViewDataSource and TableViewDelegate
    int numberOfSectionsInTableView(TableView *table) override;
    int numberOfRowsInSection(TableView *table, int section) override;
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    qreal heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    // A tap on the failure row asks again.
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    // The single row tells why nothing can be shown and offers to try again.
    bool showsFailure() const;
    QString plainRowText() const;
    void requestFinished(const GeoServiceRequest::Outcome &outcome);
    void openForecast();
    int sectionCount() const;

    TableView *m_tableView = nullptr;
    GeoServiceRequest m_request;
    QPointer<BarButtonItem> m_actionButton;
    QPointer<ActionSheet> m_sheet;
    bool m_newLocation = false;
    bool m_redraw = false;
    bool m_noDataFound = false;
    bool m_weatherDataAvailable = false;
    bool m_astronomieDataAvailable = false;
    bool m_customUI = false;
    QPointer<Popover> m_popOver;
    QPointer<PhotoViewController> m_photo;
    QString m_latitude;
    QString m_longitude;
    QString m_errorMessage;
    std::shared_ptr<WebcamWeatherEntry> m_weatherEntry;
};
