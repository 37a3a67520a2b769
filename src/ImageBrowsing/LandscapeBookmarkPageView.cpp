/*
 * Builds a fixed set of thumbnails, labels and one spinner as children and places them by
 * arithmetic alone. The constructor creates them once, and each resize runs layoutTiles() again,
 * which only moves them; a slot number is the shared index into both lists.
 */
#include "LandscapeBookmarkPageView.h"

#include "Interface/TWLabel.h"
#include "LandscapeImageView.h"
#include "UI/ActivityIndicatorView.h"

namespace {

constexpr int kColumns = 3;
constexpr int kLabelGap = 2;
constexpr int kLabelHeight = 30;

} // namespace

LandscapeBookmarkPageView::LandscapeBookmarkPageView(QWidget *parent) : QWidget(parent)
{
    for (int slot = 0; slot < kTiles; ++slot) {
        m_imageViews.append(new LandscapeImageView(this));
        auto *label = new TWLabel(QRect(), this);
        label->setStyleSheet(QStringLiteral("color: white;"));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_labels.append(label);
    }
    // Created after the tiles, so it is stacked above the thumbnail it covers.
    m_activityIndicatorView = new ActivityIndicatorView(ActivityIndicatorView::Style::White, this);
    m_activityIndicatorView->hide();
    resize(480, 288);
    // Qt holds back the resize event of a widget not yet shown, so the first layout is done by
    // hand.
    layoutTiles();
}

LandscapeBookmarkPageView::~LandscapeBookmarkPageView() = default;

void LandscapeBookmarkPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

// Even gaps around the tiles, across and down.
void LandscapeBookmarkPageView::layoutTiles()
{
    const QSize tile = LandscapeImageView::kSize;
    const int rows = kTiles / kColumns;
    const int rowHeight = tile.height() + kLabelGap + kLabelHeight;
    // At 480 x 288 the gaps are (480 - 384) / 4 = 24 across and (288 - 256) / 3 = 10 down, which
    // puts slot 4 at (176, 148). A page too small for the tiles gets gaps of 0, not negative ones.
    const int gapX = qMax(0, (width() - kColumns * tile.width()) / (kColumns + 1));
    const int gapY = qMax(0, (height() - rows * rowHeight) / (rows + 1));
    for (int slot = 0; slot < kTiles; ++slot) {
        const int x = gapX + (slot % kColumns) * (tile.width() + gapX);
        const int y = gapY + (slot / kColumns) * (rowHeight + gapY);
        m_imageViews[slot]->setGeometry(QRect(QPoint(x, y), tile));
        m_labels[slot]->setGeometry(x, y + tile.height() + kLabelGap, tile.width(), kLabelHeight);
    }
    const QRect last = m_imageViews[kTiles - 1]->geometry();
    m_activityIndicatorView->adjustSize();
    QRect spinner = m_activityIndicatorView->geometry();
    spinner.moveCenter(last.center());
    m_activityIndicatorView->setGeometry(spinner);
}
