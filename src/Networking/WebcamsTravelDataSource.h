#pragma once

#include <limits>
#include <optional>

#include <QString>
#include <QStringList>

#include "DataModel/WebcamsDataSource.h"

// The data source of every list that comes from the webcam directory. loadWebcams turns a request
// into one directory address, remembers it as the address whose answer it waits for and hands it to
// the fetch queue; the screen that receives "kWebcamListAvailable" asks compareCurrentURL and hands
// the answer to processResultData, which parses it once into records (25 a page, a list of at most
// 100), drops duplicates and records without a directory id, and measures distances.
class WebcamsTravelDataSource final : public WebcamsDataSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebcamsTravelDataSource)

public:
    static constexpr int kPageSize = 25;
    static constexpr int kMaxListCount = 100;
    static constexpr qsizetype kNotFound = std::numeric_limits<qsizetype>::max();

    explicit WebcamsTravelDataSource(QObject *parent = nullptr);
    ~WebcamsTravelDataSource() override;

    // Requests.
    // Without a "page", a paged list asks for the page after the last one it holds.
    void loadWebcams(const WebcamListRequest &request) override;
    // An id search names one webcam by its ten-digit directory id; any other text is a text search.
    static bool isWebcamIdQuery(const QString &query);
    int page() const { return m_page; }
    // The pages of a paged list whose answers the list holds; a request without "page" asks for
    // the one after them.
    int pagesHeld() const { return m_pagesHeld; }
    // The search point ("latitude longitude") distances are measured from, when there is one.
    std::optional<QString> currentCoordinates() const { return m_currentCoordinates; }
    // The address whose answer the data source waits for; empty when none.
    QString currentURL() const { return m_currentURL; }

    // Answers.
    bool compareCurrentURL(const QString &url) const;
    using WebcamsDataSource::processResultData;
    void processResultData(const QString &url, const QByteArray &data, bool reset) override;
    void processWebcamTravelResultData(const QByteArray &data);
    static void getDistance(WebcamElement &record, const std::optional<QString> &coordinates);
    // Two decimal texts each, latitude first, in degrees; -1 when an array does not hold two.
    // The distance in the user's unit.
    static double calculateDistance(const QStringList &coordinates, const QStringList &coordinatesRoot);
    static double getAngle(double degrees);

    // Counts.
    int listCount() const { return m_listCount; }
    bool ignoreListCount() const { return m_ignoreListCount; }
    void setIgnoreListCount(bool ignore) { m_ignoreListCount = ignore; }
    int getListCount() const;
    int numberOfSectionsInTableView() const override;
    int numberOfRowsInSection(int section) const override;
    int numberOfItemsInGridView() const override;
    bool isLoadMoreItem(int index) const override;

    void cleanList();
    qsizetype indexOfWebcamTravelID(const QString &webcamtravelid) const;
    void removeWebcamTravelID(const QString &webcamtravelid);

private:
    void emptyList();
    // The text after the base address; nothing when the request has none.
    std::optional<QString> requestPath(const WebcamListRequest &request) const;

    int m_listCount = 0;
    bool m_ignoreListCount = false;
    int m_page = 0;
    std::optional<QString> m_currentCoordinates;
    QString m_currentURL;
    // The answer of m_currentURL was parsed: a second copy of it changes nothing.
    bool m_answerHandled = false;
    // The request asks for one page of a longer list.
    bool m_pagedRequest = false;
    // The highest page whose answer the list holds.
    int m_pagesHeld = 0;
};
