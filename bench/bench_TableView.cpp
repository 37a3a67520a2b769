// The phone lists' table: scrolling the program's featured list of 100 webcams (its WebcamCell rows
// with their thumbnails, against the offline directory) frame by frame, beside a table of plain
// rows drawn by the bench (text and thumbnail only) in the same run, and the ratio of the two; and
// reloading a long list until its visible rows stand.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "BenchmarkMain.h"
#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Networking/ImageQueueController.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/TableView.h"
#include "UI/Window.h"

namespace {

// A phone list below the status and navigation bars.
const QSize Viewport(320, 480 - 20 - 44);
constexpr qreal RowHeight = 90;
// Points the list moves between two frames: a brisk flick at 60 frames a second.
constexpr qreal ScrollStep = 24;
const QSize ThumbnailSize(128, 96);

// A thumbnail as the image cache delivers it: a photo-like picture with fine noise.
QImage thumbnail(int seed)
{
    QImage image(ThumbnailSize, QImage::Format_RGB32);
    QRandomGenerator random{quint32(seed)};
    const int hue = (seed * 37) % 360;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor base = QColor::fromHsv((hue + y) % 360, 90 + x / 2, 120 + y);
            const int noise = int(random.bounded(16));
            line[x] = qRgb(std::min(255, base.red() + noise), std::min(255, base.green() + noise),
                           std::min(255, base.blue() + noise));
        }
    }
    return image;
}

// The row's content as the phone lists draw it: the thumbnail in its frame on the left, title and
// place on the right, the image's age on the first line's right end.
class WebcamRowView final : public QWidget {
public:
    explicit WebcamRowView(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_titleFont = font();
        m_titleFont.setPixelSize(14);
        m_titleFont.setBold(true);
        m_placeFont = font();
        m_placeFont.setPixelSize(11);
        m_ageFont = m_placeFont;
        m_ageFont.setBold(true);
    }

    void setWebcam(const QImage *image, const QString &title, const QString &place)
    {
        m_image = image;
        m_title = title;
        m_place = place;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const QRect thumb(7, 9, 99, 74);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_image)
            painter.drawImage(thumb, *m_image);
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(thumb.adjusted(0, 0, -1, -1));
        const int left = 7 + 108;
        const int right = width() - 8;
        painter.setFont(m_ageFont);
        painter.setPen(QColor(65, 89, 119));
        const QString age = QStringLiteral("12 min");
        const int ageWidth = painter.fontMetrics().horizontalAdvance(age);
        painter.drawText(QRect(right - ageWidth, 9, ageWidth, 16), Qt::AlignLeft | Qt::AlignTop, age);
        painter.setFont(m_titleFont);
        painter.setPen(Qt::black);
        const QRect title(left, 9, right - ageWidth - 4 - left, 36);
        painter.drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_title);
        painter.setFont(m_placeFont);
        painter.setPen(QColor(115, 115, 115));
        painter.drawText(QRect(left, 50, right - left, 32), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_place);
    }

private:
    const QImage *m_image = nullptr;
    QString m_title;
    QString m_place;
    QFont m_titleFont;
    QFont m_placeFont;
    QFont m_ageFont;
};

class WebcamRowCell final : public TableViewCell {
public:
    WebcamRowCell() : TableViewCell(StyleDefault, QStringLiteral("MainListCell"))
    {
        m_view = new WebcamRowView(contentView());
    }
    WebcamRowView *rowView() const { return m_view; }

protected:
    void layoutSubviews() override
    {
        TableViewCell::layoutSubviews();
        m_view->setGeometry(contentView()->rect());
    }

private:
    WebcamRowView *m_view = nullptr;
};

// Rows of webcams, each with its own thumbnail; heights come from the delegate, as the list
// screens answer them.
class WebcamRows final : public TableViewDataSource, public TableViewDelegate {
public:
    explicit WebcamRows(int count)
    {
        m_thumbnails.reserve(std::min(count, 100));
        for (int i = 0; i < std::min(count, 100); ++i)
            m_thumbnails.push_back(thumbnail(i));
        m_count = count;
    }

    int numberOfRowsInSection(TableView *, int) override { return m_count; }
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &path) override
    {
        auto *cell = static_cast<WebcamRowCell *>(table->dequeueReusableCellWithIdentifier(QStringLiteral("MainListCell")));
        if (!cell)
            cell = new WebcamRowCell;
        cell->rowView()->setWebcam(&m_thumbnails[size_t(path.row()) % m_thumbnails.size()],
                                   QStringLiteral("Webcam number %1 above the lake").arg(path.row()),
                                   QStringLiteral("Somewhere in the Alps, Switzerland"));
        return cell;
    }
    qreal heightForRowAtIndexPath(TableView *, const IndexPath &) override { return RowHeight; }

private:
    std::vector<QImage> m_thumbnails;
    int m_count = 0;
};

// One frame: the list moves to the offset and its viewport is drawn.
void drawFrame(TableView &table, QImage &frame, qreal y)
{
    table.setContentOffset(QPointF(0, y));
    table.render(&frame);
}



bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 30000);
}

// Frame times of one pass from top to bottom, one frame per step.
void scrollPass(ScrollView &view, qreal end, const std::function<void(qreal)> &drawFrame, std::vector<double> &frameMs,
                std::vector<double> &frameCpuMs)
{
    for (qreal y = 0; y <= end; y += ScrollStep) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        drawFrame(y);
        frameCpuMs.push_back(threadCpuMs() - cpuStart);
        frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    view.setContentOffset(QPointF(0, 0));
}

// The featured list scrolled from top to bottom once it holds 100 webcams with their thumbnails;
// each iteration is one pass of it and one of the plain rows. The counters give the frame times over
// all passes, in milliseconds, and the ratio of the two 99th percentiles.
void BM_ScrollWebcamCells(benchmark::State &state)
{
    Configuration::setup({});
    const std::unique_ptr<OfflineDirectoryServer> directory = OfflineDirectorySetup::startIfUnconfigured();
    LocationsAppDelegate delegate;
    delegate.setCurrentViewIndex(MainTabIndexFeatured);
    QDir().mkpath(
        QFileInfo(WebcamElement::initNewWebcamTravel(QStringLiteral("1"))->getCacheFilename(0)).absolutePath());

    Window window;
    WebcamsFeaturedViewController screen;
    NavigationController navigation(&screen);
    window.setRootViewController(&navigation);
    window.show();
    WebcamsTableView *table = screen.tableView();
    if (!directory || !waitFor([&] { return table->numberOfRowsInSection(0) == 25; })) {
        state.SkipWithError("the first page did not arrive");
        return;
    }
    // Page to 100 as a person scrolling to the end does, then rest on every screenful so that every
    // thumbnail is in the cache.
    while (table->numberOfRowsInSection(0) < 100) {
        const int rows = table->numberOfRowsInSection(0);
        const int last = table->numberOfSections() - 1;
        table->scrollToRowAtIndexPath(IndexPath(table->numberOfRowsInSection(last) - 1, last),
                                      TableView::ScrollPositionBottom, false);
        screen.scrollViewDidEndDecelerating(table);
        if (!waitFor([&] { return table->numberOfRowsInSection(0) > rows; })) {
            state.SkipWithError("a further page did not arrive");
            return;
        }
    }
    for (int row = 0; row < 100; row += 4) {
        table->scrollToRowAtIndexPath(IndexPath(row, 0), TableView::ScrollPositionTop, false);
        screen.scrollViewDidEndDecelerating(table);
        QTest::qWait(1);
    }
    waitFor([] { return ImageQueueController::sharedImageQueueController()->waitForPendingWork(); });
    QTest::qWait(300);

    const qreal end = table->contentSize().height() - table->height();
    const auto drawCells = [&](qreal y) {
        table->setContentOffset(QPointF(0, y));
        screen.scrollViewDidScroll(table);
        // The frame painted into the window's backing store, then what the event loop delivers
        // before the next one.
        table->repaint();
        QCoreApplication::processEvents();
    };
    WebcamRows rows(100);
    TableView plain;
    plain.resize(table->size());
    plain.setDataSource(&rows);
    plain.setTableDelegate(&rows);
    plain.show();
    plain.reloadData();
    QImage frame(table->size(), QImage::Format_ARGB32_Premultiplied);
    const qreal plainEnd = plain.contentSize().height() - plain.height();
    const auto drawPlain = [&](qreal y) { drawFrame(plain, frame, y); };
    // Warm-up: one pass of each fills the reuse queues and the font and glyph caches.
    std::vector<double> ignored;
    scrollPass(*table, end, drawCells, ignored, ignored);
    scrollPass(plain, plainEnd, drawPlain, ignored, ignored);

    std::vector<double> frameMs, frameCpuMs, plainMs, plainCpuMs;
    int shown = 0;
    for (auto _ : state) {
        scrollPass(*table, end, drawCells, frameMs, frameCpuMs);
        scrollPass(plain, plainEnd, drawPlain, plainMs, plainCpuMs);
        // At rest at the top again, as the user lets go: the visible rows take their thumbnails from
        // the cache, which shows that the list scrolled over cached thumbnails.
        screen.scrollViewDidEndDecelerating(table);
        const auto thumbnailsInView = [table] {
            int count = 0;
            for (TableViewCell *cell : table->visibleCells()) {
                auto *row = qobject_cast<WebcamCell *>(cell);
                count += row && !row->webcamCellView()->imageView()->image().isNull() ? 1 : 0;
            }
            return count;
        };
        if (!QTest::qWaitFor([&] { return thumbnailsInView() == int(table->visibleCells().size()); }, 2000))
            state.SkipWithError("the thumbnails in view did not arrive");
        shown = thumbnailsInView();
    }
    state.counters["rows"] = table->numberOfRowsInSection(0);
    state.counters["thumbnails_in_view"] = shown;
    state.counters["frames"] = double(frameMs.size());
    state.counters["p50_ms"] = percentile(frameMs, 0.5);
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
    state.counters["max_ms"] = percentile(frameMs, 1.0);
    state.counters["p99_cpu_ms"] = percentile(frameCpuMs, 0.99);
    state.counters["plain_p99_ms"] = percentile(plainMs, 0.99);
    state.counters["plain_p99_cpu_ms"] = percentile(plainCpuMs, 0.99);
    state.counters["p99_cpu_ratio"] = percentile(plainCpuMs, 0.99) > 0
                                          ? percentile(frameCpuMs, 0.99) / percentile(plainCpuMs, 0.99)
                                          : 0.0;
}

// Reloads a 1,000-row list; the call returns with the visible rows laid out in their cells.
void BM_ReloadThousandRows(benchmark::State &state)
{
    WebcamRows rows(1000);
    TableView table;
    table.resize(Viewport);
    table.setDataSource(&rows);
    table.setTableDelegate(&rows);
    table.show();
    table.reloadData();
    const auto expected = table.indexPathsForVisibleRows().size();
    for (auto _ : state) {
        table.reloadData();
        benchmark::DoNotOptimize(table.visibleCells().size());
    }
    if (table.indexPathsForVisibleRows().size() != expected || table.contentSize().height() != 1000 * RowHeight)
        state.SkipWithError("the visible rows were not laid out");
}

BENCHMARK(BM_ScrollWebcamCells)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReloadThousandRows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
