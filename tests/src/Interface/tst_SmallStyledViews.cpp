/*
 * Tests small drawn views, the image and text bundle and a table cell, partly through their
 * getters and partly by reading pixels. render() paints a widget onto a transparent image, so
 * alpha tells where the widget has drawn. The screen scale and device are shared by the whole
 * process and are put back before each test. Expected sizes are in points, which stay the same
 * when an image with more pixels is loaded.
 */
#include <QLabel>
#include <QTest>

#include "Foundation/Bundle.h"
#include "Interface/CustomCell.h"
#include "Interface/CustomCellBackgroundView.h"
#include "Interface/EGOGradientView.h"
#include "Interface/JPRadialProgressView.h"
#include "Interface/RatingView.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/TWLabel.h"
#include "UI/Device.h"
#include "UI/TableView.h"

namespace {
// Only DrawChildren is passed, so the window background is left out and untouched pixels keep
// alpha 0. The image has one pixel per point, so widget coordinates can be used to read it.
QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

class TestSmallStyledViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        Device::currentDevice().reset();
        // Some tests set the scale to 1 or 2; each one starts from 0 again.
        Bundle::setScreenScale(0);
    }

    void bundleImagesAndTexts()
    {
        Bundle::setScreenScale(1);
        const QImage one = Bundle::imageNamed(QStringLiteral("StarsBackground.png"));
        QCOMPARE(one.size(), QSize(100, 20));
        QCOMPARE(one.devicePixelRatio(), 1.0);
        Bundle::setScreenScale(2);
        const QImage two = Bundle::imageNamed(QStringLiteral("StarsBackground.png"));
        QCOMPARE(two.size(), QSize(200, 40));
        // At scale 2 the image has twice the pixels each way, but its pixel ratio keeps it at 100
        // by 20 points, so layouts do not change.
        QCOMPARE(two.deviceIndependentSize(), QSizeF(100, 20));
        QVERIFY(Bundle::imageNamed(QStringLiteral("missing.png")).isNull());
        QVERIFY(Bundle::imageNamed(QString()).isNull());

        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        QCOMPARE(Bundle::localizedString("Back"_tk), QStringLiteral("Back"));
        // A key without an entry comes back as its own text.
        QCOMPARE(Bundle::localizedString("NoSuchKey"_tk), QStringLiteral("NoSuchKey"));
        QVERIFY(!Bundle::installTranslations(QStringLiteral("nothing")));
    }

    void ratingWidths_data()
    {
        QTest::addColumn<float>("rating");
        QTest::addColumn<int>("width");
        // On a view 100 wide each point of rating is worth 20: 2.5 gives 50. Ratings above five
        // are not capped (7 gives 140), while negative ones give 0. rating() returns the value as
        // it was set in both cases.
        QTest::newRow("empty") << 0.0f << 0;
        QTest::newRow("half") << 2.5f << 50;
        QTest::newRow("full") << 5.0f << 100;
        QTest::newRow("above five") << 7.0f << 140;
        QTest::newRow("negative") << -1.0f << 0;
    }

    void ratingWidths()
    {
        QFETCH(float, rating);
        QFETCH(int, width);
        RatingView view(QRect(0, 0, 100, 20));
        QCOMPARE(view.backgroundImageView()->width(), 100);
        view.setRating(rating);
        QCOMPARE(view.rating(), rating);
        QCOMPARE(view.foregroundImageView()->geometry(), QRect(0, 0, width, 20));
    }

    void ratingFitsTheDetailsHeadersFrame_data()
    {
        QTest::addColumn<float>("rating");
        QTest::newRow("two and a half") << 2.5f;
        QTest::newRow("three and a half") << 3.5f;
    }

    void ratingFitsTheDetailsHeadersFrame()
    {
        // The details header gives the stars 77 by 13 points, smaller than their images.
        QFETCH(float, rating);
        Bundle::setScreenScale(2);
        RatingView view(QRect(0, 0, 77, 13));
        view.setRating(rating);
        QLabel *background = view.backgroundImageView();
        QVERIFY(view.rect().contains(background->geometry()));
        // The stars image is 100 by 20 and is shrunk to the height of 13, a factor of 0.65, so it
        // becomes 65 wide and leaves 12 points of the frame free.
        QCOMPARE(background->size(), QSize(65, 13));
        // The filled part is rounded to whole points: 65 * 2.5 / 5 = 32.5 gives 33, and 3.5 stars
        // give 45.5 and so 46.
        QCOMPARE(view.foregroundImageView()->geometry(),
                 QRect(background->pos(), QSize(int(std::lround(65 * rating / 5)), 13)));
        const QImage image = render(view);
        // All five stars show, and the filled part ends inside the star the rating ends in.
        const auto opaqueIn = [&](int x0, int x1) {
            // Looks for one clearly opaque pixel in the columns from x0 up to, but not including,
            // x1.
            for (int x = x0; x < x1; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixelColor(x, y).alpha() > 128)
                        return true;
            return false;
        };
        // Each star is 65 / 5 = 13 wide, so the fifth takes columns 52 to 64. Nothing opaque may
        // follow in the free part of the frame.
        QVERIFY(opaqueIn(52, 65));
        QVERIFY(!opaqueIn(66, 77));
        // The same view with no stars filled. Wherever the two pictures differ, the filled stars
        // were drawn.
        const QImage empty = [] {
            RatingView none(QRect(0, 0, 77, 13));
            none.setRating(0);
            return render(none);
        }();
        // Cut to 32 or 45 here, and compared with the end of the rightmost differing column. The
        // leeway of 2 allows for rounding and for soft edges from the scaling.
        const int filledEnd = int(65 * rating / 5);
        int differing = 0;
        for (int x = 0; x < 65; ++x)
            for (int y = 0; y < 13; ++y)
                if (image.pixel(x, y) != empty.pixel(x, y))
                    differing = std::max(differing, x + 1);
        QVERIFY2(std::abs(differing - filledEnd) <= 2, qPrintable(QString::number(differing)));
    }

    void ratingAboveFiveDoesNotRepeatTheStars()
    {
        RatingView view(QRect(0, 0, 150, 20));
        view.setRating(7);
        const QImage image = render(view);
        // Seven stars would reach x = 140 at 20 each, but the image has only five and ends at 100.
        // At x = 130 a repeated image would show, so the pixel must be clear.
        QCOMPARE(image.pixelColor(130, 10).alpha(), 0);
    }

    void twLabelPlacesItsText_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QMargins>("insets");
        QTest::newRow("top") << 1 << QMargins();
        QTest::newRow("bottom") << 2 << QMargins();
        QTest::newRow("bottom with insets") << 2 << QMargins(4, 6, 8, 10);
        QTest::newRow("centred") << 0 << QMargins(3, 3, 3, 3);
    }

    void twLabelPlacesItsText()
    {
        QFETCH(int, alignment);
        QFETCH(QMargins, insets);
        TWLabel label(QRect(0, 0, 200, 60));
        // A new label is aligned to the top, which is 1; 2 is the bottom, and 0 is centred.
        QCOMPARE(label.verticalTextAlignment(), 1);
        label.setText(QStringLiteral("Zermatt"));
        label.setVerticalTextAlignment(alignment);
        label.setTextInsets(insets);
        // Insets of 4, 6, 8 and 10 leave a rectangle at (4, 6), 188 wide and 44 high.
        const QRect reduced = QRect(0, 0, 200, 60).marginsRemoved(insets);
        const QRect text = label.textRect();
        QVERIFY(reduced.contains(text));
        const int line = QFontMetrics(label.font()).height();
        if (alignment == 1)
            QCOMPARE(text, QRect(reduced.x(), reduced.y(), reduced.width(), line));
        else if (alignment == 2)
            QCOMPARE(text, QRect(reduced.x(), reduced.bottom() + 1 - line, reduced.width(), line));
        else
            QCOMPARE(text, reduced);
    }

    void gradientColoursKeepOrderAndForeignEntries()
    {
        EGOGradientView view(QRect(0, 0, 10, 100));
        const uint drawing = qRgba(1, 2, 3, 255);
        // The layer holds colours as packed numbers. A QColor is converted on the way in and back
        // again by colors(), while an entry that is already a number must come through unchanged
        // and in its place.
        view.setColors({QColor(Qt::red), QVariant::fromValue(drawing), QColor(Qt::blue)});
        const QVariantList layer = view.layerColors();
        QCOMPARE(layer.size(), 3);
        QCOMPARE(layer.at(0).value<uint>(), QColor(Qt::red).rgba());
        QCOMPARE(layer.at(1).value<uint>(), drawing);
        const QVariantList back = view.colors();
        QCOMPARE(back.at(0).value<QColor>(), QColor(Qt::red));
        QCOMPARE(back.at(2).value<QColor>(), QColor(Qt::blue));

        view.setColors({QColor(Qt::white), QColor(Qt::black)});
        view.setLocations({0.0, 1.0});
        const QImage image = render(view);
        // The gradient runs from the top down. One row in from either end the colour is still
        // almost pure, and the limits of 240 and 15 allow for that small step.
        QVERIFY(image.pixelColor(5, 1).lightness() > 240);
        QVERIFY(image.pixelColor(5, 98).lightness() < 15);
        QCOMPARE(view.type(), QStringLiteral("axial"));
    }

    void roundProgressDraws_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<bool>("wedgeTopRight");
        QTest::addColumn<bool>("wedgeTopLeft");
        QTest::newRow("nothing") << 0.0f << false << false;
        // The wedge grows clockwise from the top. A quarter covers the top right, where the pixel
        // (28, 12) is read; the top left one at (12, 12) is reached only in the last quarter.
        QTest::newRow("a quarter") << 0.25f << true << false;
        QTest::newRow("full") << 1.0f << true << true;
        QTest::newRow("above one is full") << 3.0f << true << true;
    }

    void roundProgressDraws()
    {
        QFETCH(float, progress);
        QFETCH(bool, wedgeTopRight);
        QFETCH(bool, wedgeTopLeft);
        SPRoundProgressView view;
        view.resize(40, 40);
        view.setProgress(progress);
        // Progress above one is cut to one, so 3.0 draws the same as a full disc.
        QVERIFY(view.progress() <= 1.0f);
        const QImage image = render(view);
        // The faint disc alone is far from white; the wedge is white.
        QCOMPARE(image.pixelColor(28, 12).alpha() > 200, wedgeTopRight);
        QCOMPARE(image.pixelColor(12, 12).alpha() > 200, wedgeTopLeft);
        // The centre is painted even with no progress, whereas the corner lies outside the disc
        // and stays clear.
        QVERIFY(image.pixelColor(20, 20).alpha() > 0);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The line is two device pixels wide at any scale, which makes it 1 point at a scale of 2.
        QCOMPARE(SPRoundProgressView::lineWidth(), 2.0 / Device::currentDevice().screenScale());
    }

    void radialProgressLeavesARing()
    {
        JPRadialProgressView view(QRect(0, 0, 40, 40));
        QCOMPARE(view.emptyColor(), QColor(Qt::black));
        view.setProgress(1);
        // Full progress stops just short of a whole turn, at 359.9 degrees.
        QCOMPARE(view.sweepDegrees(), 359.9);
        const QImage image = render(view);
        QCOMPARE(image.pixelColor(20, 20).alpha(), 0); // the cut-out centre
        // Two points below the top edge lies the ring, in the default white fill. rgb() ignores
        // alpha, so only the colour counts.
        QCOMPARE(image.pixelColor(20, 2).rgb(), QColor(Qt::white).rgb());

        // The archive has no empty colour, so the view takes the archive's own default, which
        // differs from the black that the constructor gives. The view has no parent here and is
        // deleted below.
        JPRadialProgressView *archived = JPRadialProgressView::fromArchive(
            {{QStringLiteral("fillColor"), QColor(Qt::green)}, {QStringLiteral("progress"), 0.5f}});
        QCOMPARE(archived->fillColor(), QColor(Qt::green));
        QCOMPARE(archived->emptyColor(), QColor::fromRgbF(0.345f, 0.275f, 0.275f, 1.0f));
        QCOMPARE(archived->progress(), 0.5f);
        QCOMPARE(archived->encode().value(QStringLiteral("progress")).toFloat(), 0.5f);
        delete archived;
    }

    void cellBackgroundRoundsOnlyOuterCorners_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("topCornersRound");
        QTest::addColumn<bool>("bottomCornersRound");
        QTest::newRow("top") << 0 << true << false;
        QTest::newRow("middle") << 1 << false << false;
        QTest::newRow("bottom") << 2 << false << true;
        QTest::newRow("single") << 3 << true << true;
        // 3 is the single cell, and a value outside 0 to 3 is treated in the same way.
        QTest::newRow("other value is single") << 5 << true << true;
    }

    void cellBackgroundRoundsOnlyOuterCorners()
    {
        QFETCH(int, position);
        QFETCH(bool, topCornersRound);
        QFETCH(bool, bottomCornersRound);
        CustomCellBackgroundView view(QRect(0, 0, 200, 44));
        view.setPosition(position);
        const QPainterPath fill = view.fillPath();
        // The probe is half a point in from the corner. A square corner contains it, a rounded one
        // cuts it off. One top and one bottom corner are tried, and the centre must be filled in
        // any case.
        QCOMPARE(!fill.contains(QPointF(0.5, 0.5)), topCornersRound);
        QCOMPARE(!fill.contains(QPointF(199.5, 43.5)), bottomCornersRound);
        QVERIFY(fill.contains(QPointF(100, 22)));
    }

    void customCellPlacesItsTitle_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("height");
        QTest::newRow("one line") << 1 << 30;
        QTest::newRow("two lines") << 2 << 50;
    }

    void customCellPlacesItsTitle()
    {
        QFETCH(int, lines);
        QFETCH(int, height);
        CustomCell cell(TableViewCell::StyleDefault, QStringLiteral("Custom"));
        QCOMPARE(cell.accessoryType(), TableViewCell::AccessoryNone);
        QVERIFY(cell.titleLabel()->font().bold());
        QCOMPARE(cell.titleLabel()->font().pixelSize(), 14);
        // The label has no size until the cell is laid out with its title.
        QCOMPARE(cell.titleLabel()->geometry(), QRect(0, 0, 0, 0));
        cell.resize(320, 70);
        cell.setTitle(QStringLiteral("A collection"));
        cell.setNumberOfLines(lines);
        QCOMPARE(cell.titleLabel()->parentWidget(), cell.contentView());
        // The width is that of the content view, not reduced by the offset of 40. Only the height
        // depends on the number of lines.
        QCOMPARE(cell.titleLabel()->geometry(), QRect(40, 8, cell.contentView()->width(), height));
        QCOMPARE(cell.titleLabel()->text(), QStringLiteral("A collection"));
        QCOMPARE(cell.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
        cell.setHighlighted(true);
        QCOMPARE(cell.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
        // Highlighting is taken off first, so the white text checked next comes from the selection
        // alone.
        cell.setHighlighted(false);
        cell.setSelected(true);
        QCOMPARE(cell.titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    void customCellInAnEditingTableFollowsItsContent()
    {
        // Cells of a grouped table, the content moved in by the delete controls while editing.
        struct Source : TableViewDataSource {
            int numberOfRowsInSection(TableView *, int) override { return 2; }
            TableViewCell *cellForRowAtIndexPath(TableView *, const IndexPath &path) override
            {
                auto *cell = new CustomCell(TableViewCell::StyleDefault, QStringLiteral("Custom"));
                cell->setTitle(QStringLiteral("Row %1").arg(path.row()));
                return cell;
            }
        } source;
        // The source is declared before the table and so outlives it, since the table is given a
        // pointer to it.
        TableView table(TableView::StyleGrouped);
        table.resize(320, 200);
        table.setDataSource(&source);
        table.reloadData();
        table.setEditing(true);
        // The cast holds because the source makes nothing but CustomCell objects. IndexPath(1, 0)
        // is row 1 of section 0, which the title confirms.
        auto *cell = static_cast<CustomCell *>(table.cellForRowAtIndexPath(IndexPath(1, 0)));
        QCOMPARE(cell->contentView()->x(), 10 + TableViewCell::EditingIndent);
        // The title is placed relative to the content view: that view moves right while editing,
        // but the label stays at 40 within it and takes its current width.
        QCOMPARE(cell->titleLabel()->geometry(), QRect(40, 8, cell->contentView()->width(), 30));
        QCOMPARE(cell->titleLabel()->text(), QStringLiteral("Row 1"));
    }
};

QTEST_MAIN(TestSmallStyledViews)
#include "tst_SmallStyledViews.moc"
