// The reference for the start-up bench's first list: a bare Qt Widgets list of the device's size that
// reads its thumbnails from files, shows them as rows (the phone) or tiles (the tablet) with a title
// each, and prints "First list on screen" once that list is painted, then quits (or stays, given
// "stay"). Arguments: WIDTHxHEIGHT, "rows" or "tiles", the folder of thumbnail files (each file one
// row, in name order), then "stay" if it should stay.
#include <cstdio>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QImageReader>
#include <QListWidget>
#include <QPaintEvent>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <QTimer>

namespace {

class FirstPaintList final : public QListWidget {
public:
    using QListWidget::QListWidget;
    void setStays(bool stays) { m_stays = stays; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QListWidget::paintEvent(event);
        if (m_reported || count() == 0)
            return;
        m_reported = true;
        std::printf("First list on screen: %d items\n", count());
        std::fflush(stdout);
        if (!m_stays)
            QTimer::singleShot(0, qApp, &QApplication::quit);
    }

private:
    bool m_reported = false;
    bool m_stays = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: bare_list WIDTHxHEIGHT rows|tiles FOLDER [stay]\n", stderr);
        return 2;
    }
    QSize size(320, 480);
    const QStringList parts = QString::fromLocal8Bit(argv[1]).split(QLatin1Char('x'));
    if (parts.size() == 2 && parts.at(0).toInt() > 0 && parts.at(1).toInt() > 0)
        size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
    const bool tiles = QByteArray(argv[2]) == "tiles";
    const QDir folder(QString::fromLocal8Bit(argv[3]));

    FirstPaintList list;
    list.setStays(argc > 4 && QByteArray(argv[4]) == "stay");
    list.resize(size);
    // The thumbnail sizes of the program's rows (90 points high) and tablet tiles.
    const QSize thumbnail = tiles ? QSize(184, 138) : QSize(99, 74);
    list.setIconSize(thumbnail);
    if (tiles) {
        list.setViewMode(QListView::IconMode);
        list.setGridSize(QSize(thumbnail.width() + 22, thumbnail.height() + 50));
        list.setResizeMode(QListView::Adjust);
        list.setMovement(QListView::Static);
    }
    list.setUniformItemSizes(true);
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QImageReader reader(folder.filePath(name));
        const QImage image = reader.read();
        auto *item = new QListWidgetItem(QPixmap::fromImage(image), QStringLiteral("Webcam %1").arg(list.count() + 1));
        if (!tiles)
            item->setSizeHint(QSize(size.width(), 90));
        list.addItem(item);
    }
    list.show();
    return QApplication::exec();
}
