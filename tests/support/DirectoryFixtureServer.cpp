/*
 * Lets a test bend the directory server's answers while it runs. The setters write the behaviour
 * fields under m_mutex, and the overrides read them under the same mutex on the serving thread, so
 * a change counts for answers formed after it. Raw answers skip the base class but still go
 * through shaped(), which adds delay, compression and failures.
 */
#include "DirectoryFixtureServer.h"

#include <algorithm>

#include <QMutexLocker>

DirectoryFixtureServer::DirectoryFixtureServer(QObject *parent) : OfflineDirectoryServer(parent) {}

// The serving thread asks this object's overrides; it stops before they go.
DirectoryFixtureServer::~DirectoryFixtureServer()
{
    stop();
}

template <class T> void DirectoryFixtureServer::store(T &field, const T &value)
{
    QMutexLocker locker(&m_mutex);
    field = value;
}

void DirectoryFixtureServer::setDelayMs(int milliseconds)
{
    store(m_delayMs, milliseconds);
}

void DirectoryFixtureServer::setFailureStatus(int status)
{
    store(m_failureStatus, status);
}

void DirectoryFixtureServer::setCloseWithoutAnswer(bool close)
{
    store(m_closeWithoutAnswer, close);
}

void DirectoryFixtureServer::setEmptyAnswers(bool empty)
{
    store(m_emptyAnswers, empty);
}

void DirectoryFixtureServer::setGzipAnswers(bool gzip)
{
    store(m_gzip, gzip);
}

void DirectoryFixtureServer::setRawAnswer(const std::optional<QByteArray> &body)
{
    store(m_rawAnswer, body);
}

void DirectoryFixtureServer::setReportedCount(std::optional<qint64> count)
{
    store(m_reportedCount, count);
}

void DirectoryFixtureServer::setPageOverlap(int webcams)
{
    store(m_pageOverlap, webcams);
}

void DirectoryFixtureServer::setPlaceDelay(const QString &query, int milliseconds)
{
    QMutexLocker locker(&m_mutex);
    m_placeDelays.insert(query, milliseconds);
}

// One lock spans the whole reset, so no request sees half of it. The request counts and the last
// query go too; a test must read them first.
void DirectoryFixtureServer::resetBehaviour()
{
    QMutexLocker locker(&m_mutex);
    m_delayMs = 0;
    m_failureStatus = 0;
    m_closeWithoutAnswer = false;
    m_emptyAnswers = false;
    m_gzip = false;
    m_rawAnswer.reset();
    m_reportedCount.reset();
    m_pageOverlap = 0;
    m_placeDelays.clear();
    m_methodCounts.clear();
    m_lastQuery.clear();
}

int DirectoryFixtureServer::requestCount(const QString &method) const
{
    QMutexLocker locker(&m_mutex);
    // A method not yet asked for gives 0 and adds no entry.
    return m_methodCounts.value(method);
}

QUrlQuery DirectoryFixtureServer::lastQuery() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastQuery;
}

const DirectoryFixtureServer::Cameras &DirectoryFixtureServer::cameras() const
{
    return DirectoryFixtures::cameras();
}

QJsonObject DirectoryFixtureServer::webcamObject(const Camera &camera) const
{
    return DirectoryFixtures::withQuirk(OfflineDirectoryServer::webcamObject(camera), camera, baseURL());
}

qint64 DirectoryFixtureServer::reportedCount(qint64 matches) const
{
    QMutexLocker locker(&m_mutex);
    // An explicit 0 is reported as 0; the true count is used only when nothing is set.
    return m_reportedCount.value_or(matches);
}

int DirectoryFixtureServer::pageOverlap() const
{
    QMutexLocker locker(&m_mutex);
    return m_pageOverlap;
}

int DirectoryFixtureServer::placeDelay(const QString &query) const
{
    QMutexLocker locker(&m_mutex);
    return m_placeDelays.value(query);
}

DirectoryFixtureServer::Route DirectoryFixtureServer::shaped(Route route) const
{
    QMutexLocker locker(&m_mutex);
    // The longer delay wins, they are not added: 300 on the route and 100 set for all gives 300.
    route.delayMs = std::max(route.delayMs, m_delayMs);
    route.gzip = m_gzip;
    route.closeWithoutAnswer = m_closeWithoutAnswer;
    if (m_emptyAnswers)
        route.body.clear();
    // Comes after the emptying, so a failure keeps its JSON body even when empty answers are on.
    if (m_failureStatus != 0) {
        route.status = m_failureStatus;
        route.body = "{\"status\":\"fail\"}";
    }
    return route;
}

DirectoryFixtureServer::Route DirectoryFixtureServer::restAnswer(const QUrlQuery &query)
{
    std::optional<QByteArray> raw;
    {
        // The lock ends with this block because shaped() takes m_mutex again. Counting happens
        // here, before the answer is chosen, so requests answered with a failure or a raw body
        // count as well.
        QMutexLocker locker(&m_mutex);
        m_methodCounts[value(query, "method")] += 1;
        m_lastQuery = query;
        raw = m_rawAnswer;
    }
    if (raw)
        return shaped(jsonRoute(*raw));
    return OfflineDirectoryServer::restAnswer(query);
}

DirectoryFixtureServer::Route DirectoryFixtureServer::placeAnswer(const QUrlQuery &query)
{
    std::optional<QByteArray> raw;
    {
        QMutexLocker locker(&m_mutex);
        raw = m_rawAnswer;
    }
    if (!raw)
        return OfflineDirectoryServer::placeAnswer(query);
    Route route = jsonRoute(*raw);
    // The raw route carries no delay for its query, so it is looked up here, outside the lock
    // since placeDelay() locks too.
    route.delayMs = placeDelay(value(query, "q"));
    return shaped(route);
}
