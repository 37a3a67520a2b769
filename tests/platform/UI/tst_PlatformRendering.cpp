/*
 * Builds screens from the platform's widgets with made-up webcam data, grabs them as images and
 * checks the geometry of the parts in the same window. A test sets up its data source and
 * controllers, shows the window through showAndSettle(), brings the widgets into the wanted state,
 * writes the picture with save() and then compares rectangles, most of them in window coordinates.
 * The last test writes no file and measures the brightness of a grabbed button instead. Animations
 * are switched off for the whole run, and the device idiom, which the tablet tests change, is
 * reset before each test.
 */
#include <cmath>

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>

#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/GridView.h"
#include "UI/GridViewCell.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Popover.h"
#include "UI/ScrollView.h"
#include "UI/SearchBar.h"
#include "UI/TabBarController.h"
#include "UI/TableView.h"
#include "UI/Toolbar.h"
#include "UI/Window.h"
#include "support/TestFolders.h"

// Draws the platform's widgets together, each on a whole phone (320x480) or tablet (768x1024)
// screen, to PNG files for a person to look at. The widgets' own tests write close-ups beside them
// (table-plain.png, grid.png, popover.png...); these show how the pieces sit in a window.
namespace {

// The checks repeat these numbers as literals, such as 480 - TabBar::Height or a table 320 wide,
// so a change here has to be carried through the tests.
const QSize PhoneFrame(320, 480);
const QSize TabletFrame(768, 1024);

struct Webcam {
    QString title;
    QString place;
};

// The order counts: WebcamList cuts its sections out by position, 0 to 2 for Switzerland, 3 to 5
// for Italy, 6 and 7 for France. A webcam inserted further up would shift the ones behind it into
// the wrong country. The list is built at the first call and lives until the program ends, so the
// reference stays valid.
const QList<Webcam> &webcams()
{
    static const QList<Webcam> list{
        {QStringLiteral("Matterhorn"), QStringLiteral("Zermatt, Switzerland")},
        {QStringLiteral("Kleine Scheidegg"), QStringLiteral("Grindelwald, Switzerland")},
        {QStringLiteral("Lake Geneva harbour"), QStringLiteral("Montreux, Switzerland")},
        {QStringLiteral("Piazza San Marco"), QStringLiteral("Venice, Italy")},
        {QStringLiteral("Tre Cime di Lavaredo"), QStringLiteral("Auronzo di Cadore, Italy")},
        {QStringLiteral("Harbour entrance"), QStringLiteral("Portofino, Italy")},
        {QStringLiteral("Aiguille du Midi"), QStringLiteral("Chamonix-Mont-Blanc, France")},
        {QStringLiteral("Old Port"), QStringLiteral("Marseille, France")},
        {QStringLiteral("Ski slope Kandahar"), QStringLiteral("Garmisch-Partenkirchen, Germany")},
        {QStringLiteral("Town hall square"), QStringLiteral("Munich, Germany")},
        {QStringLiteral("Northern lights station"), QStringLiteral("Abisko, Sweden")},
        {QStringLiteral("Beach promenade"), QStringLiteral("Nice, France")},
    };
    return list;
}

// A camera picture: sky, a sun and two ridges, in colours that change with the seed so that
// neighbouring thumbnails differ.
QImage cameraPicture(int seed, const QSize &size)
{
    // A new QImage has undefined pixels; the sky below fills the whole rectangle before anything
    // else is drawn.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Steps of 47 spread neighbouring seeds round the colour circle: seed 1 gives 47, seed 2 gives
    // 94, and seed 8 wraps from 376 to 16.
    const int hue = (seed * 47) % 360;
    QLinearGradient sky(0, 0, 0, size.height());
    // The integer division keeps the top of the sky within hues 200 to 259 and, on the next line,
    // the bottom within 30 to 149, whatever the seed.
    sky.setColorAt(0, QColor::fromHsv((200 + hue / 6) % 360, 160, 235));
    sky.setColorAt(1, QColor::fromHsv((30 + hue / 3) % 360, 60, 250));
    painter.fillRect(image.rect(), sky);
    const qreal w = size.width();
    const qreal h = size.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 236, 150));
    // The sun stands in one of five places, from 0.2 to 0.8 of the width. Both radii come from the
    // height, so it stays round in a picture of any proportions.
    painter.drawEllipse(QPointF(w * (0.2 + (seed % 5) * 0.15), h * 0.25), h * 0.09, h * 0.09);
    QPainterPath far;
    far.moveTo(0, h * 0.7);
    // The left peak has three heights, at 0.3, 0.35 or 0.4 of the picture from the top, so that
    // the outline changes along with the colours.
    far.lineTo(w * 0.3, h * (0.3 + (seed % 3) * 0.05));
    far.lineTo(w * 0.55, h * 0.55);
    far.lineTo(w * 0.8, h * 0.35);
    far.lineTo(w, h * 0.6);
    // The two bottom corners turn the ridge line into a closed area; without them the fill would
    // run straight from the last point back to the first.
    far.lineTo(w, h);
    far.lineTo(0, h);
    painter.setBrush(QColor::fromHsv(hue, 40, 150));
    painter.drawPath(far);
    QPainterPath near;
    near.moveTo(0, h * 0.85);
    near.cubicTo(w * 0.3, h * 0.65, w * 0.6, h * 0.95, w, h * 0.75);
    near.lineTo(w, h);
    near.lineTo(0, h);
    // A quarter turn on the colour circle sets the near ridge apart from the far one: hue 300
    // becomes 30.
    painter.setBrush(QColor::fromHsv((hue + 90) % 360, 120, 110));
    painter.drawPath(near);
    return image;
}

// A tab image: only its alpha counts.
QImage tabIcon(int kind)
{
    // Drawn with 60 pixels a side and given a pixel ratio of 2 at the end, which makes a sharp
    // icon of 30 by 30 logical units.
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::black);
    painter.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap));
    switch (kind % 5) {
    case 0: { // a star
        QPolygonF star;
        // Ten corners, 36 degrees apart, lie in turn on the outer radius 26 and the inner radius
        // 11. The start at -90 degrees puts the first one at the top, at (30, 6), as y grows
        // downwards.
        for (int i = 0; i < 10; ++i) {
            const qreal radius = i % 2 ? 11 : 26;
            const qreal angle = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(30 + radius * std::cos(angle), 32 + radius * std::sin(angle));
        }
        painter.drawPolygon(star);
        break;
    }
    case 1: // a magnifier
        // The black brush set above would fill the lens; without it only the ring is drawn.
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(10, 10, 28, 28));
        painter.drawLine(QPointF(34, 34), QPointF(50, 50));
        break;
    case 2: // a pin
        painter.drawEllipse(QRectF(16, 6, 28, 28));
        painter.drawPolygon(QPolygonF{QPointF(19, 26), QPointF(41, 26), QPointF(30, 54)});
        break;
    case 3: // dice
        painter.drawRoundedRect(QRectF(10, 10, 40, 40), 8, 8);
        break;
    default: // a ribbon
        painter.drawPolygon(QPolygonF{QPointF(14, 6), QPointF(46, 6), QPointF(46, 54), QPointF(30, 42),
                                      QPointF(14, 54)});
        break;
    }
    // The painter has to let go of the image before the image is changed. Setting the ratio after
    // the drawing also keeps the coordinates above in plain pixels; a painter begun on an image of
    // ratio 2 would scale them by two.
    painter.end();
    image.setDevicePixelRatio(2);
    return image;
}

// A screen showing a view made by the caller.
ViewController *screenWith(QWidget *view, const QString &title, QObject *owner)
{
    // The callers pass their window as the owner and delete neither the screen nor the view
    // themselves.
    auto *screen = new ViewController(owner);
    screen->setView(view);
    screen->setTitle(title);
    return screen;
}

// The phone list: webcams by country with their thumbnails.
class WebcamList : public QObject, public TableViewDataSource, public TableViewDelegate {
public:
    // Eight of the webcams, cut out by their position in webcams(). Row counts, headers and cells
    // are all read from here, so they can't disagree.
    QList<std::pair<QString, QList<Webcam>>> sections{
        {QStringLiteral("Switzerland"), webcams().mid(0, 3)},
        {QStringLiteral("Italy"), webcams().mid(3, 3)},
        {QStringLiteral("France"), webcams().mid(6, 2)},
    };

    int numberOfSectionsInTableView(TableView *) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView *, int section) override { return int(sections[section].second.size()); }
    QString titleForHeaderInSection(TableView *, int section) override { return sections[section].first; }
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &path) override
    {
        // A cell handed back for reuse still shows its former row, so the text, picture and
        // accessory are set below for new and reused cells alike.
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Webcam"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::StyleSubtitle, QStringLiteral("Webcam"));
        const Webcam &webcam = sections[path.section()].second[path.row()];
        cell->textLabel()->setText(webcam.title);
        cell->detailTextLabel()->setText(webcam.place);
        // The seed equals the webcam's position in webcams(), as the first two sections have three
        // rows each: section 2, row 1 gives 7, the Old Port. Another section length would make
        // seeds skip or repeat.
        cell->imageView()->setPixmap(QPixmap::fromImage(cameraPicture(path.section() * 3 + path.row(), QSize(99, 74))));
        cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
        return cell;
    }
};

// Bookmark collections being edited: collections to delete or reorder, and a row to add one.
class CollectionList : public QObject, public TableViewDataSource, public TableViewDelegate {
public:
    QStringList collections{QStringLiteral("Alps"), QStringLiteral("Beaches"), QStringLiteral("Cities"),
                            QStringLiteral("Ski resorts")};

    int numberOfSectionsInTableView(TableView *) override { return 2; }
    // Section 0 has a row for each collection, section 1 the single row that adds one. The title,
    // move and editing style methods split on the same section number and have to change together
    // with this.
    int numberOfRowsInSection(TableView *, int section) override { return section == 0 ? int(collections.size()) : 1; }
    QString titleForHeaderInSection(TableView *, int section) override
    {
        return section == 0 ? QStringLiteral("Collections") : QString();
    }
    QString titleForFooterInSection(TableView *, int section) override
    {
        return section == 1 ? QStringLiteral("Bookmarks of a deleted collection go back to the main list.") : QString();
    }
    bool canMoveRowAtIndexPath(TableView *, const IndexPath &path) override { return path.section() == 0; }
    TableViewCell::EditingStyle editingStyleForRowAtIndexPath(TableView *, const IndexPath &path) override
    {
        // The style decides which control a row shows while the table is edited. The test of the
        // grouped table needs a delete row in section 0 for its click.
        return path.section() == 0 ? TableViewCell::EditingStyleDelete : TableViewCell::EditingStyleInsert;
    }
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &path) override
    {
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Collection"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::StyleValue1, QStringLiteral("Collection"));
        if (path.section() == 0) {
            cell->textLabel()->setText(collections[path.row()]);
            // Invented bookmark counts that differ from row to row: 3, 7, 11 and 15.
            cell->detailTextLabel()->setText(QString::number(3 + path.row() * 4));
        } else {
            cell->textLabel()->setText(QStringLiteral("New collection"));
            // The cell may come from section 0 and still carry a count, so the detail text has to
            // be emptied and not just left alone.
            cell->detailTextLabel()->clear();
        }
        return cell;
    }
};

// A plain list of texts, for the popover and the search screen.
class TextList : public QObject, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TextList(QStringList texts) : m_texts(std::move(texts)) {}
    // The number of sections is not overridden here, so the default of the data source applies.
    int numberOfRowsInSection(TableView *, int) override { return int(m_texts.size()); }
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &path) override
    {
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Text"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::StyleDefault, QStringLiteral("Text"));
        cell->textLabel()->setText(m_texts[path.row()]);
        return cell;
    }

private:
    QStringList m_texts;
};

// A tablet tile: a rounded thumbnail with the webcam's title under it.
class Tile : public QWidget {
public:
    explicit Tile(QWidget *parent) : QWidget(parent) {}
    void setWebcam(int index)
    {
        // The picture takes the index as it is, while the title wraps round after the twelve
        // webcams. Items 9 and 21 are both called "Town hall square" but have different pictures,
        // with hues 63 and 267.
        m_picture = cameraPicture(index, QSize(256, 192));
        m_title = webcams().at(index % webcams().size()).title;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Keeps the 4:3 shape of the 256 by 192 picture inside a margin of 8: a tile 176 wide
        // gives a picture of 160 by 120. The 4.0 avoids an integer division.
        const QRectF picture(8, 8, width() - 16, (width() - 16) * 3 / 4.0);
        QPainterPath rounded;
        rounded.addRoundedRect(picture, 8, 8);
        painter.setClipPath(rounded);
        painter.drawImage(picture, m_picture);
        // The clip has to go before the outline and the title are drawn: it would cut off the
        // outer half of the line and hide the text, which lies below the picture.
        painter.setClipping(false);
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.drawPath(rounded);
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(40, 40, 40));
        // The bottom of a QRectF is its top plus its height, here 8 + 120 = 128, so the title runs
        // from 134 to 152 and fits into the tile's 168.
        const QRect text(8, int(picture.bottom()) + 6, width() - 16, 18);
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                         painter.fontMetrics().elidedText(m_title, Qt::ElideRight, text.width()));
    }

private:
    QImage m_picture;
    QString m_title;
};

class TileSource : public QObject, public GridViewDataSource {
public:
    // The header made in TabletScreens names the same number as text, so the two change together.
    int numberOfItemsInGridView(GridView *) override { return 22; }
    QSize portraitGridCellSizeForGridView(GridView *) override { return {180, 180}; }
    GridViewCell *cellForItemAtIndex(GridView *grid, int index) override
    {
        GridViewCell *cell = grid->dequeueReusableCellWithIdentifier(QStringLiteral("Tile"));
        if (!cell) {
            // A cell gets its tile once, when it is made. A reused cell keeps the tile and is
            // given another webcam below.
            cell = new GridViewCell(QRect(0, 0, 176, 168), QStringLiteral("Tile"));
            cell->setSelectionStyle(GridViewCell::SelectionStyle::BlueGray);
            auto *tile = new Tile(cell->contentView());
            tile->setGeometry(0, 0, 176, 168);
        }
        // The unchecked cast relies on the tile being the first child of the content view. A child
        // put in before it would be taken for a Tile.
        static_cast<Tile *>(cell->contentView()->children().first())->setWebcam(index);
        return cell;
    }
};

class ZoomDelegate : public ScrollViewDelegate {
public:
    // Not owned. The test sets it before it hands the delegate to the scroll view.
    QWidget *image = nullptr;
    QWidget *viewForZoomingInScrollView(ScrollView *) override { return image; }
};

// Compares each pair once. Rectangles that merely touch don't count: one 10 wide at x = 0 ends at
// pixel 9, so a neighbour at x = 10 is clear of it. A list with fewer than two entries gives
// false.
bool overlapsAny(const QList<QRect> &rects)
{
    for (int i = 0; i < rects.size(); ++i) {
        for (int j = i + 1; j < rects.size(); ++j) {
            if (rects[i].intersects(rects[j]))
                return true;
        }
    }
    return false;
}

// The widget's rectangle in the coordinates of its window.
QRect inWindow(const QWidget *widget)
{
    // Makes widgets with different parents comparable, as geometry() is relative to the parent of
    // each.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

} // namespace

class TestPlatformRendering : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A picture grabbed in the middle of an animation would show a state in between and differ
        // from run to run. The setting is shared by the whole process, so cleanupTestCase() puts
        // it back.
        Animator::setDurationsZero(true);
        m_dir = TestFolders::output() + QStringLiteral("/platform");
        // mkpath() makes missing parent folders too and succeeds if the folder is there already,
        // so a repeated run can write over its pictures.
        QVERIFY(QDir().mkpath(m_dir));
    }

    // Qt Test calls this before each test function and each data row, so the Pad idiom set by the
    // tablet tests doesn't reach a phone test that runs after them.
    void init() { Device::currentDevice().reset(); }

    void cleanupTestCase() { Animator::setDurationsZero(false); }

    // A list of webcams with thumbnails under a navigation bar, one row selected.
    void plainTable()
    {
        // Declared first and so destroyed last: the list and the navigation controller below,
        // which are locals too, go before it.
        Window window;
        WebcamList list;
        auto *table = new TableView(TableView::StylePlain);
        table->setRowHeight(90);
        table->setDataSource(&list);
        table->setTableDelegate(&list);
        auto *screen = screenWith(table, QStringLiteral("Webcams"), &window);
        NavigationController navigation(screen);
        window.setRootViewController(&navigation);
        showAndSettle(window, PhoneFrame);
        table->reloadData();
        table->selectRowAtIndexPath(IndexPath(1, 0), false, TableView::ScrollPositionNone);
        save(window, QStringLiteral("screen-table-plain.png"));

        QCOMPARE(inWindow(table).top(), 20 + 44);
        const QList<IndexPath> rows = table->indexPathsForVisibleRows();
        // A table that begins at 64 has 416 of the 480 left, which is room for four rows of 90
        // even with a section header among them.
        QVERIFY(rows.size() >= 4);
        for (const IndexPath &path : rows) {
            TableViewCell *cell = table->cellForRowAtIndexPath(path);
            QVERIFY(cell->imageView()->isVisible());
            for (QLabel *label : {cell->textLabel(), cell->detailTextLabel()}) {
                QVERIFY(!cell->imageView()->geometry().intersects(label->geometry()));
                // A label lower than a line of its font would cut the text off.
                QVERIFY(label->height() >= label->fontMetrics().height());
            }
        }
        // The navigation controller is destroyed before the window, so the window gives it up
        // first.
        window.setRootViewController(nullptr);
    }

    // Collections in a grouped table while editing: delete controls, reorder handles, an insert
    // control, and one row showing its delete button.
    void groupedTableEditing()
    {
        Window window;
        CollectionList list;
        auto *table = new TableView(TableView::StyleGrouped);
        table->setDataSource(&list);
        table->setTableDelegate(&list);
        auto *screen = screenWith(table, QStringLiteral("Collections"), &window);
        screen->navigationItem()->setRightBarButtonItem(
            new BarButtonItem(QStringLiteral("Done"), BarButtonItem::Style::Done, nullptr, [] {}));
        NavigationController navigation(screen);
        window.setRootViewController(&navigation);
        showAndSettle(window, PhoneFrame);
        table->reloadData();
        table->setEditing(true);
        // Row 1 of section 0, "Beaches". The row of section 1 has the insert style and no deletion
        // to confirm.
        TableViewCell *confirming = table->cellForRowAtIndexPath(IndexPath(1, 0));
        // The click on the delete control asks for a confirmation first; the row stays and shows
        // the button that is checked below.
        QTest::mouseClick(confirming->editingControl(), Qt::LeftButton);
        QCOMPARE(table->indexPathShowingDeleteConfirmation(), IndexPath(1, 0));
        save(window, QStringLiteral("screen-table-grouped-editing.png"));

        TableViewCell *other = table->cellForRowAtIndexPath(IndexPath(0, 0));
        QVERIFY(other->editingControl()->isVisible());
        QVERIFY(other->reorderControl()->isVisible());
        QVERIFY(!other->contentView()->geometry().intersects(other->reorderControl()->geometry()));
        QPushButton *remove = confirming->deleteConfirmationButton();
        QVERIFY(remove->isVisible());
        // A button narrower than its size hint would cut off its label.
        QVERIFY(remove->width() >= remove->sizeHint().width());
        QVERIFY(!confirming->contentView()->geometry().intersects(remove->geometry()));
        window.setRootViewController(nullptr);
    }

    // The tablet's bookmarks: a grid of tiles under a navigation bar, in a tab bar controller.
    void grid()
    {
        // Set before the screens are built, so that they find a tablet from the start.
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        Window window;
        TabletScreens screens(&window);
        showAndSettle(window, TabletFrame);
        screens.grid->selectItemAtIndex(5);
        save(window, QStringLiteral("screen-grid.png"));

        const QList<GridViewCell *> cells = screens.grid->visibleCells();
        // The width of 768 holds four cells of 180, so 16 cells are four rows. The 22 items need
        // six rows, more than fit on the screen at once.
        QVERIFY(cells.size() >= 16);
        QList<QRect> frames;
        for (GridViewCell *cell : cells)
            frames.append(cell->geometry());
        QVERIFY(!overlapsAny(frames));
        QVERIFY(screens.grid->cellForItemAtIndex(5)->isSelected());
        window.setRootViewController(nullptr);
    }

    // A camera image zoomed in to 2.5 times, scrolled to its right part.
    void zoomedScrollView()
    {
        Window window;
        auto *scroll = new ScrollView;
        scroll->setStyleSheet(QStringLiteral("background: black;"));
        auto *image = new QLabel(scroll->contentView());
        // Larger than the 800 by 600 it is shown at after the zoom, so the picture is still scaled
        // down and stays sharp.
        image->setPixmap(QPixmap::fromImage(cameraPicture(3, QSize(960, 720))));
        image->setScaledContents(true);
        image->setGeometry(0, 0, 320, 240);
        ZoomDelegate delegate;
        delegate.image = image;
        scroll->setDelegate(&delegate);
        scroll->setContentSize(QSizeF(320, 240));
        scroll->setMinimumZoomScale(1);
        scroll->setMaximumZoomScale(4);
        auto *screen = screenWith(scroll, QStringLiteral("Viewer"), &window);
        window.setRootViewController(screen);
        showAndSettle(window, PhoneFrame);
        // The zoom comes before the offset: at scale 1 the content is just 320 wide, as wide as
        // the screen, and leaves no room to scroll sideways.
        scroll->setZoomScale(2.5);
        // Within the range at this zoom, as 800 - 320 = 480 is the furthest to the right, so the
        // checks below can expect the offset unchanged.
        scroll->setContentOffset(QPointF(420, 70));
        save(window, QStringLiteral("screen-scroll-zoomed.png"));

        QCOMPARE(scroll->zoomScale(), 2.5);
        QCOMPARE(scroll->contentSize(), QSizeF(800, 600));
        QCOMPARE(image->size(), QSize(800, 600));
        QCOMPARE(scroll->contentOffset(), QPointF(420, 70));
        // Scrolling moves the image the other way, so its corner lies to the left of and above the
        // view by the offset.
        QCOMPARE(image->mapTo(scroll, QPoint(0, 0)), QPoint(-420, -70));
        window.setRootViewController(nullptr);
    }

    // The collection chooser in a popover from the navigation bar's button, over the tablet grid.
    void popoverFromBarItem()
    {
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        Window window;
        TabletScreens screens(&window);
        showAndSettle(window, TabletFrame);
        TextList names({QStringLiteral("All bookmarks"), QStringLiteral("Alps"), QStringLiteral("Beaches"),
                        QStringLiteral("Cities"), QStringLiteral("Ski resorts")});
        auto *table = new TableView;
        table->setDataSource(&names);
        table->setTableDelegate(&names);
        auto *content = screenWith(table, QStringLiteral("Collections"), &window);
        // Five rows of 44, one for each name, make 220; the check of the table's size below
        // expects the same.
        content->setContentSizeForViewInPopover(QSize(320, 5 * 44));
        Popover popover(content);
        popover.presentFromBarButtonItem(screens.collections, Popover::ArrowDirectionAny, false);
        QCoreApplication::processEvents();
        table->reloadData();
        save(window, QStringLiteral("screen-popover.png"));

        // The button is at the top of the window, so the popover opens below it and its arrow
        // points up.
        QCOMPARE(popover.popoverArrowDirection(), Popover::ArrowDirectionUp);
        const QRect frame = inWindow(popover.popoverWidget());
        QVERIFY(window.rect().contains(frame));
        const QRect button = inWindow(screens.collections->barWidget());
        // The tip is given relative to the popover's widget; adding the corner of its frame brings
        // it into window coordinates, where the button's rectangle is.
        const QPoint tip = frame.topLeft() + popover.arrowTip();
        QVERIFY(tip.x() >= button.left() && tip.x() <= button.right());
        // The tip may reach 2 over the button's lower edge or stay up to 12 below it.
        QVERIFY(tip.y() >= button.bottom() - 2 && tip.y() <= button.bottom() + 12);
        QCOMPARE(table->size(), QSize(320, 5 * 44));
        popover.dismissPopoverAnimated(false);
        window.setRootViewController(nullptr);
    }

    // Makes searchBar() run once for each row. The name and type of the column have to match its
    // QFETCH.
    void searchBar_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::newRow("placeholder") << false;
        QTest::newRow("text and cancel button") << true;
    }

    // The search screen: a bar with its placeholder, or with a text and the cancel button, over
    // the recent searches.
    void searchBar()
    {
        QFETCH(bool, searching);
        Window window;
        auto *view = new QWidget;
        view->setStyleSheet(QStringLiteral("background: white;"));
        auto *bar = new SearchBar(view);
        bar->setGeometry(0, 0, 320, 44);
        bar->setPlaceholder(QStringLiteral("City, region or webcam"));
        TextList recent({QStringLiteral("Zermatt"), QStringLiteral("Lake Como"), QStringLiteral("Reykjavik")});
        auto *table = new TableView(TableView::StylePlain, view);
        // What is left of the screen, 372: from the 480, 64 go to the area above this view and 44
        // to the search bar.
        table->setGeometry(0, 44, 320, 480 - 20 - 44 - 44);
        table->setDataSource(&recent);
        table->setTableDelegate(&recent);
        auto *screen = screenWith(view, QStringLiteral("Search"), &window);
        NavigationController navigation(screen);
        window.setRootViewController(&navigation);
        showAndSettle(window, PhoneFrame);
        table->reloadData();
        if (searching) {
            bar->setText(QStringLiteral("Matterhorn"));
            bar->setShowsCancelButton(true);
        }
        // A name for each data row, or the second run would write over the picture of the first.
        save(window, searching ? QStringLiteral("screen-search-cancel.png") : QStringLiteral("screen-search.png"));

        const QRect field = bar->searchField()->geometry();
        QVERIFY(bar->rect().contains(field));
        QCOMPARE(bar->cancelButton()->isVisible(), searching);
        if (searching) {
            const QRect cancel = bar->cancelButton()->geometry();
            QVERIFY(bar->rect().contains(cancel));
            // The right edge of a QRect is its last pixel, so this says that the two share no
            // column.
            QVERIFY(field.right() < cancel.left());
            QVERIFY(cancel.width() >= bar->cancelButton()->sizeHint().width());
        } else {
            QVERIFY(field.width() > 280);
        }
        window.setRootViewController(nullptr);
    }

    // Five tabs on a phone, the list's tab selected.
    void tabBar()
    {
        Window window;
        WebcamList list;
        auto *table = new TableView;
        table->setRowHeight(90);
        table->setDataSource(&list);
        table->setTableDelegate(&list);
        NavigationController navigation(screenWith(table, QStringLiteral("Featured"), &window));
        QList<ViewController *> tabs;
        const QStringList titles{QStringLiteral("Bookmarks"), QStringLiteral("Search"), QStringLiteral("Nearby"),
                                 QStringLiteral("Random"), QStringLiteral("Featured")};
        // Four empty screens and then the navigation controller, in the order of the titles: the
        // loop further down joins tabs, titles and icons by index. The indexes 0 to 4 also give
        // five different icons.
        for (int i = 0; i < 4; ++i)
            tabs.append(screenWith(new QWidget, titles[i], &window));
        tabs.append(&navigation);
        TabBarController controller;
        // The tabs have to be in place before setTabBarItem() addresses them by index.
        controller.setViewControllers(tabs);
        for (int i = 0; i < tabs.size(); ++i)
            controller.setTabBarItem(i, {titles[i], tabIcon(i)});
        controller.setSelectedIndex(4);
        window.setRootViewController(&controller);
        showAndSettle(window, PhoneFrame);
        table->reloadData();
        save(window, QStringLiteral("screen-tabbar.png"));

        TabBar *bar = controller.tabBar();
        QCOMPARE(inWindow(bar), QRect(0, 480 - TabBar::Height, 320, TabBar::Height));
        // The bottom of a QRect is its last row of pixels, so one is added to get the edge where
        // the tab bar begins.
        QCOMPARE(inWindow(table).bottom() + 1, 480 - TabBar::Height);
        QList<QRect> items;
        for (int i = 0; i < titles.size(); ++i) {
            items.append(bar->rectForItemAtIndex(i));
            QVERIFY(bar->rect().contains(items.last()));
            // Leaves a pixel free on either side. The font is asked for with the same width the
            // title is then measured against, so a long title such as "Bookmarks" has to fit as
            // well.
            const int width = items.last().width() - 2;
            QVERIFY2(QFontMetrics(bar->titleFont(titles[i], width)).horizontalAdvance(titles[i]) <= width,
                     qPrintable(titles[i]));
        }
        QVERIFY(!overlapsAny(items));
        window.setRootViewController(nullptr);
    }

    // Grabs the button with the pointer over it and again while it is pressed, and takes the share
    // of light pixels as the measure: a highlight that turned the background light would raise it
    // far above what the glyph covers.
    void plainBarItemKeepsItsGlyphUnderThePointer()
    {
        // A white glyph on the dark bar, as the viewer's play item.
        QImage glyph(20, 20, QImage::Format_ARGB32_Premultiplied);
        glyph.fill(Qt::transparent);
        {
            // The block ends the painter before the glyph is used. The rectangle covers 96 of 400
            // pixels, a share of 0.24 of the glyph's image, which is under the limit of 0.3 used
            // below.
            QPainter painter(&glyph);
            painter.fillRect(QRect(6, 4, 8, 12), Qt::white);
        }
        QWidget host;
        host.resize(300, 100);
        auto *bar = new Toolbar(&host);
        bar->setGeometry(0, 0, 200, 44);
        bar->setBarStyle(BarView::BarStyleBlack);
        auto *item = new BarButtonItem(glyph, BarButtonItem::Style::Plain, nullptr, [] {}, &host);
        bar->setItems({item});
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWidget *button = item->barWidget();
        const auto lightShare = [&] {
            // Grabs from the host and not from the button, so that the bar behind a see-through
            // button is in the picture.
            const QImage image = host.grab(QRect(button->mapTo(&host, QPoint()), button->size())).toImage();
            int light = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    light += qGray(image.pixel(x, y)) > 180 ? 1 : 0;
            // Divided by the image's own pixel count, the share doesn't depend on the screen's
            // pixel ratio.
            return double(light) / (image.width() * image.height());
        };
        QTest::mouseMove(button, button->rect().center());
        // The move reaches the button through the event loop, so the test waits until the button
        // counts as under the pointer; grabbed earlier, it might still show its normal look.
        QTRY_VERIFY_WITH_TIMEOUT(button->underMouse(), 20000);
        QCoreApplication::processEvents();
        // Under the pointer the glyph stays the light part of a dark button.
        QVERIFY2(lightShare() < 0.3, qPrintable(QString::number(lightShare())));
        // Press and release are sent apart so that the button can be measured while it is held
        // down.
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        QVERIFY2(lightShare() < 0.3, qPrintable(QString::number(lightShare())));
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    }

private:
    // The tablet's bookmarks screen: a grid under a navigation bar with a collections button, in
    // the first of three tabs.
    struct TabletScreens {
        // Builds the screen from the inside out, the grid, its navigation controller, then the
        // tabs, and makes the tabs the window's root, so that a test has nothing left to do but
        // show the window.
        explicit TabletScreens(Window *window)
        {
            grid = new GridView;
            grid->setAutoFillBackground(true);
            auto *header = new QLabel(QStringLiteral("22 webcams in Alps"));
            header->setAlignment(Qt::AlignCenter);
            header->setStyleSheet(QStringLiteral("color: #555; font-size: 14px;"));
            header->resize(768, 40);
            grid->setGridHeaderView(header);
            grid->setDataSource(&tiles);
            ViewController *bookmarks = screenWith(grid, QStringLiteral("Bookmarks"), window);
            // Kept as a member because the popover test presents from this item and checks the
            // arrow against its widget.
            collections = new BarButtonItem(QStringLiteral("Collections"), BarButtonItem::Style::Bordered, nullptr,
                                            [] {}, window);
            bookmarks->navigationItem()->setRightBarButtonItem(collections);
            bookmarks->navigationItem()->setLeftBarButtonItem(
                new BarButtonItem(QStringLiteral("Edit"), BarButtonItem::Style::Bordered, nullptr, [] {}, window));
            navigation = new NavigationController(bookmarks, window);
            tabs = new TabBarController(window);
            tabs->setViewControllers({navigation, screenWith(new QWidget, QStringLiteral("Search"), window),
                                      screenWith(new QWidget, QStringLiteral("Nearby"), window)});
            tabs->setTabBarItem(0, {QStringLiteral("Bookmarks"), tabIcon(4)});
            tabs->setTabBarItem(1, {QStringLiteral("Search"), tabIcon(1)});
            tabs->setTabBarItem(2, {QStringLiteral("Nearby"), tabIcon(2)});
            window->setRootViewController(tabs);
        }
        ~TabletScreens()
        {
            // Runs before the member tiles is destroyed, so the window lets go of the grid's
            // screen while its data source still exists. This also covers a test that a failed
            // check ends early; after a normal end the root is already null.
            if (Window *window = qobject_cast<Window *>(tabs->parent()))
                window->setRootViewController(nullptr);
        }
        // The grid is given a pointer to this member, so it has to live as long as the grid is
        // shown.
        TileSource tiles;
        GridView *grid = nullptr;
        BarButtonItem *collections = nullptr;
        NavigationController *navigation = nullptr;
        TabBarController *tabs = nullptr;
    };

    // Shows the window at the device frame (the offscreen screen may be smaller than a tablet) and
    // lets the appearance calls and layouts run.
    static void showAndSettle(Window &window, const QSize &frame)
    {
        window.resize(frame);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // A window system may give a window another size than the one asked for, and the positions
        // the tests compare hold for the exact frame.
        QCOMPARE(window.size(), frame);
    }

    void save(QWidget &widget, const QString &name)
    {
        // Lets pending layouts and repaints run, so that changes made just before the call are in
        // the picture.
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        // Compares in logical units: at a pixel ratio of 2 a phone screen is grabbed with 640 by
        // 960 pixels and still counts as 320 by 480.
        QCOMPARE(image.deviceIndependentSize().toSize(), widget.size());
        QVERIFY(image.save(m_dir + QLatin1Char('/') + name));
        // Something was drawn: the picture is not one flat colour.
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        // Looks at every third pixel in both directions and stops at the first that differs from
        // the middle one, so a normal picture is passed quickly and a flat one is searched to the
        // end.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 3) {
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixelColor(x, y) != middle;
        }
        QVERIFY2(varied, qPrintable(name));
    }

    // Set in initTestCase(), without a slash at the end; save() adds it.
    QString m_dir;
};

// Makes a main() that creates the application and runs the test slots. The include after it is
// needed because a class with Q_OBJECT is defined in a source file, where its moc output has to be
// compiled along.
QTEST_MAIN(TestPlatformRendering)
#include "tst_PlatformRendering.moc"
