/*
 * Lays out the top item's bar widgets, back button and title in one row. Changes to an item arrive
 * through setNeedsLayout, which gathers them into one posted event, while a resize or a new item
 * list lays out at once. layoutItems first measures both sides, then places them from the edges
 * inwards, and gives the title what is left between them. The items are held as guarded pointers,
 * and items() returns the live ones, so the top and back items follow from that list.
 */
#include "NavigationBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include "BarButtonItem.h"
#include "Foundation/Bundle.h"
#include "NavigationItem.h"
#include "PointerList.h"
#include "ElidingLabel.h"
#include "private/PlainBarButton.h"

namespace {
constexpr int EdgeMargin = 5;
constexpr int ItemSpacing = 6;
} // namespace

NavigationBar::NavigationBar(QWidget *parent) : BarView(parent)
{
    // Flat, in the bar's text colour: a light plate would hide its light title on a black bar.
    m_backButton = new PlainBarButton(this);
    addOwnWidget(m_backButton);
    m_backButton->setArrowType(Qt::LeftArrow);
    m_backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, &NavigationBar::backButtonClicked);

    // A long title ends in an ellipsis; its colour is the bar's text colour (light on a black bar,
    // dark on the light one).
    m_titleLabel = new ElidingLabel(this);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QFont font = m_titleLabel->font();
    font.setBold(true);
    font.setPixelSize(20);
    m_titleLabel->setFont(font);
    resize(320, standardHeight());
}

void NavigationBar::setItems(const QList<NavigationItem *> &items)
{
    for (const auto &item : std::as_const(m_items)) {
        // Without this, an item dropped from the bar would still cause layouts, and one that stays
        // would be connected twice.
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    m_items.clear();
    for (NavigationItem *item : items) {
        m_items.append(item);
        connect(item, &NavigationItem::changed, this, &NavigationBar::setNeedsLayout);
    }
    layoutItems();
}

QList<NavigationItem *> NavigationBar::items() const
{
    return livePointers(m_items);
}

NavigationItem *NavigationBar::topItem() const
{
    const auto list = items();
    return list.isEmpty() ? nullptr : list.last();
}

NavigationItem *NavigationBar::backItem() const
{
    const auto list = items();
    return list.size() < 2 ? nullptr : list.at(list.size() - 2);
}

void NavigationBar::setNeedsLayout()
{
    // Several changes before the event arrives share one layout.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    BarView::resizeEvent(event);
    layoutItems();
}

bool NavigationBar::event(QEvent *event)
{
    // A layout request that this bar has no pending layout for goes on to the base class.
    if (event->type() == QEvent::LayoutRequest && m_layoutPending) {
        m_layoutPending = false;
        layoutItems();
        return true;
    }
    return BarView::event(event);
}

QString NavigationBar::backTitle() const
{
    NavigationItem *back = backItem();
    if (!back)
        return {};
    // The name comes from the lower item: its own back item's title first, then its title, then
    // the localized word.
    if (BarButtonItem *item = back->backBarButtonItem(); item && !item->title().isEmpty())
        return item->title();
    return back->title().isEmpty() ? Bundle::localizedString("Back"_tk) : back->title();
}

// Places a row from x towards the middle and returns where the next widget would start, one
// spacing past the last. From the right, x is a right edge: starting at 315, widgets 40 and 50
// wide land at 275 and 219, and 213 is returned. The first in the list is thus nearest the edge.
// An empty row returns x as it came.
int NavigationBar::placeRow(const QList<QWidget *> &widgets, const QList<QSize> &sizes, int x, bool fromRight)
{
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        const QSize size = sizes.at(i);
        const int h = qMin(size.height(), height());
        const int y = (height() - h) / 2;
        if (fromRight) {
            x -= size.width();
            widgets.at(i)->setGeometry(x, y, size.width(), h);
            x -= ItemSpacing;
        } else {
            widgets.at(i)->setGeometry(x, y, size.width(), h);
            x += size.width() + ItemSpacing;
        }
    }
    return x;
}

void NavigationBar::layoutItems()
{
    // A direct layout also settles a request still in the queue.
    m_layoutPending = false;
    NavigationItem *top = topItem();
    QList<QWidget *> left;
    QList<QSize> leftSizes;
    QList<QWidget *> right;
    QList<QSize> rightSizes;
    if (top) {
        for (BarButtonItem *item : top->leftBarButtonItems()) {
            if (QWidget *widget = item->barWidget()) {
                left.append(widget);
                leftSizes.append(itemSize(item, widget));
            }
        }
        for (BarButtonItem *item : top->rightBarButtonItems()) {
            if (QWidget *widget = item->barWidget()) {
                right.append(widget);
                rightSizes.append(itemSize(item, widget));
            }
        }
    }
    // Any left widget of the top item takes the back button's place, as does a stack with nothing
    // below.
    const bool showBack = top && left.isEmpty() && !top->hidesBackButton() && backItem();
    m_backButton->setVisible(showBack);
    if (showBack) {
        m_backButton->setText(backTitle());
        // The button is sized to its new text before its size is read for the row.
        m_backButton->adjustSize();
        left.prepend(m_backButton);
        leftSizes.prepend(m_backButton->size());
    }

    QList<QWidget *> shown = left + right;
    QWidget *titleView = top ? top->titleView() : nullptr;
    if (titleView)
        shown.append(titleView);
    // The area is the item's before, until placed below: a title view that fits itself into it as it
    // shows would keep that size (a search field's narrow area leaves a title of no width).
    m_titleArea = QRect();
    showItemWidgets(shown);

    const int leftEnd = placeRow(left, leftSizes, EdgeMargin, false);
    const int rightStart = placeRow(right, rightSizes, width() - EdgeMargin, true);
    // Rows that meet or overlap leave a width of 0, not a negative one.
    const int available = qMax(0, rightStart - leftEnd);
    m_titleArea = QRect(leftEnd, 0, available, height());

    m_titleLabel->setVisible(top && !titleView);
    QWidget *title = titleView ? titleView : m_titleLabel;
    if (!titleView && top)
        m_titleLabel->setText(top->title());
    // A title view keeps the size it has, while the label is measured from the text just set; both
    // are then cut to the room there is.
    QSize size = titleView ? titleView->size() : m_titleLabel->sizeHint();
    size = QSize(qMin(size.width(), available), qMin(size.height(), height()));
    // Centred on the bar when it fits between the items, else in the space they leave.
    int x = (width() - size.width()) / 2;
    // In a bar 320 wide with one left widget of 80, the left row ends at 91 and the right starts
    // at 315. A title of 200 centred on the bar would start at 60, under the widget, so it is
    // centred in the 224 left over and starts at 103.
    if (x < leftEnd || x + size.width() > rightStart)
        x = leftEnd + (available - size.width()) / 2;
    title->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    title->raise();
}
