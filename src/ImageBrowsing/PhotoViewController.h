#pragma once

#include <optional>

#include <QPointer>
#include <QString>

#include "DataModel/WebcamListRequest.h"
#include "Interface/BaseViewController.h"

class WebcamsDataSource;

// The full-screen viewer over one webcam list, as the lists arm it: the list, the page it opens on,
// the title of its Done button and the request that loads further pages. The pages themselves come
// with the viewer's own work.
class PhotoViewController : public BaseViewController {
    Q_OBJECT

public:
    explicit PhotoViewController(QObject *parent = nullptr);
    ~PhotoViewController() override;

    // Shows the data source's list from the page, with the back title on Done; forgets any earlier
    // list request.
    void initControllers(int page, WebcamsDataSource *dataSource, const QString &backTitle);
    // A copy of the request that filled the list.
    void setLoadWebcams(const WebcamListRequest &request) { m_loadWebcams = request; }
    std::optional<WebcamListRequest> loadWebcams() const { return m_loadWebcams; }

    int currentPage() const { return m_currentPage; }
    WebcamsDataSource *dataSource() const { return m_dataSource; }
    QString backTitle() const { return m_backTitle; }

    // Back in the foreground: the shown page decides again whether to reload.
    Q_INVOKABLE void refreshAfterWakeUp() {}
    // Done: back to the list at the current page, unless the delegate blocks it.
    void onDone();

private:
    int m_currentPage = 0;
    QPointer<WebcamsDataSource> m_dataSource;
    QString m_backTitle;
    std::optional<WebcamListRequest> m_loadWebcams;
};
