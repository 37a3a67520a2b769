/*
 * Keeps webcam records in memory and gives neutral answers that a concrete list can override: one
 * section, one row, no grid items and no load-more tile. Loading, answer handling and deletion do
 * nothing here, while reading and tile filling work on the list as it stands.
 */
#include "WebcamsDataSource.h"

#include "LoadMoreTile.h"
#include "WebcamElement.h"
#include "WebcamTile.h"

namespace {

constexpr qsizetype kInitialCapacity = 100;

} // namespace

WebcamsDataSource::WebcamsDataSource(QObject *parent) : QObject(parent)
{
    m_webcamsDictionary.reserve(kInitialCapacity);
}

WebcamsDataSource::~WebcamsDataSource() = default;

int WebcamsDataSource::count() const
{
    return int(m_webcamsDictionary.size());
}

WebcamsDataSource::Webcam WebcamsDataSource::getWebcam(int index) const
{
    if (index < 0 || index >= m_webcamsDictionary.size())
        return nullptr;
    return m_webcamsDictionary.at(index);
}

void WebcamsDataSource::loadWebcams(const WebcamListRequest &) {}

void WebcamsDataSource::processResultData(const QString &url, const QByteArray &data)
{
    // Goes to the virtual overload, so a subclass handles both calls by overriding the
    // three-argument one.
    processResultData(url, data, true);
}

void WebcamsDataSource::processResultData(const QString &, const QByteArray &, bool) {}

void WebcamsDataSource::processGridDelete(QObject *, int) {}

int WebcamsDataSource::numberOfSectionsInTableView() const
{
    return 1;
}

int WebcamsDataSource::numberOfRowsInSection(int) const
{
    return 1;
}

int WebcamsDataSource::numberOfItemsInGridView() const
{
    return 0;
}

bool WebcamsDataSource::isLoadMoreItem(int) const
{
    return false;
}

void WebcamsDataSource::fillWebcamTile(WebcamTile &tile, int index) const
{
    // Reads through the virtual getWebcam, whose null for a bad index leaves the tile as it was.
    if (const Webcam webcam = getWebcam(index))
        tile.setWebcam(webcam, false);
}

void WebcamsDataSource::fillLoadMoreTile(LoadMoreTile &tile) const
{
    if (m_currentlyLoadingMore)
        tile.showLoadingMore();
    else
        tile.showLoadMore();
}
