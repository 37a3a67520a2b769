/*
 * Places child views in segments of equal width, paints the bar behind them and turns presses and
 * arrow keys into selection changes. Painting, layout and hit testing share rectForSegmentAtIndex,
 * so a press selects the segment drawn at that point. setSelectedSegmentIndex stores the index,
 * repaints and lays out without a signal; the input handlers emit the signals themselves. An
 * orientation change reloads the images and lays out again but does not resize, so a caller that
 * wants the other height has to call sizeToFit.
 */
#include "SFSegmentedControl.h"

#include <cmath>

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVariant>

#include "Foundation/Bundle.h"
#include "UI/Window.h"

SFSegmentedControl::SFSegmentedControl(const QList<QWidget *> &views, QWidget *parent) : QWidget(parent)
{
    setGeometry(0, 0, 0, 0);
    initIvars();
    for (QWidget *view : views) {
        if (view && view->parentWidget() != this)
            view->setParent(this);
        // A null view still gets its item, so segment numbers match the positions in the list
        // passed in.
        m_items.append({view});
    }
    // While the control is not shown Qt holds the resize event back until the first show, and
    // resizeEvent places the views then.
    sizeToFit();
    updateAccessibleText();
}

void SFSegmentedControl::initIvars()
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Tab reaches it, Left and Right choose the segment beside, as a click on it would.
    setFocusPolicy(Qt::TabFocus);
    setProperty(Window::kKeepsArrowKeysProperty, true);
    m_selectedSegmentIndex = -1;
    m_separatorImage = Bundle::imageNamed(QStringLiteral("scopeBarButtonSeparator.png"));
    updateForInterfaceOrientation(Device::currentDevice().statusBarOrientation());
    connect(&Device::currentDevice(), &Device::statusBarOrientationChanged, this,
            &SFSegmentedControl::updateForInterfaceOrientation);
}

void SFSegmentedControl::setSelectedSegmentIndex(int index)
{
    if (index == m_selectedSegmentIndex)
        return;
    // The index is stored without a range check. One outside the segments, such as -1, means that
    // no segment is painted as selected and no view is highlighted.
    m_selectedSegmentIndex = index;
    update();
    // Needed although no geometry changes: layoutSegments also passes the highlighted state to the
    // views.
    layoutSegments();
    updateAccessibleText();
}

QString SFSegmentedControl::segmentTitle(int index) const
{
    // A label gives its text, another widget its accessible name; an empty segment or an index out
    // of range gives an empty string.
    const auto *label = qobject_cast<const QLabel *>(viewForSegmentAtIndex(index));
    if (label)
        return label->text();
    const QWidget *view = viewForSegmentAtIndex(index);
    return view ? view->accessibleName() : QString();
}

void SFSegmentedControl::updateAccessibleText()
{
    QStringList titles;
    for (int i = 0; i < numberOfSegments(); ++i)
        titles.append(segmentTitle(i));
    const QString name = titles.join(QStringLiteral(", "));
    const QString chosen = segmentTitle(m_selectedSegmentIndex);
    // paintEvent calls this on each repaint, so without the comparison a screen reader would be
    // notified every time.
    if (name == accessibleName() && chosen == accessibleDescription())
        return;
    setAccessibleName(name);
    setAccessibleDescription(chosen);
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void SFSegmentedControl::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    // On macOS Qt sets KeypadModifier on the arrow keys, so that modifier is let through. With
    // another modifier the key goes to the base class.
    if (step == 0 || (event->modifiers() & ~Qt::KeypadModifier) || numberOfSegments() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // With nothing selected either arrow picks segment 0. With three segments, Right on segment 2
    // gives 3, which is dropped below; the key was already accepted, so it does not move on to the
    // parent.
    const int next = m_selectedSegmentIndex < 0 ? 0 : m_selectedSegmentIndex + step;
    if (next < 0 || next >= numberOfSegments())
        return;
    setSelectedSegmentIndex(next);
    Q_EMIT valueChanged();
    Q_EMIT touchUpInside();
}

void SFSegmentedControl::setView(QWidget *view, int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    if (view && view->parentWidget() != this) {
        // setParent hides the widget, and a control already on screen would not show a child added
        // later by itself.
        view->setParent(this);
        view->show();
    }
    m_items[index].view = view;
    layoutSegments();
    updateAccessibleText();
}

QWidget *SFSegmentedControl::viewForSegmentAtIndex(int index) const
{
    // The item holds a QPointer, so a view deleted elsewhere reads as null here.
    return index >= 0 && index < m_items.size() ? m_items.at(index).view.data() : nullptr;
}

QSize SFSegmentedControl::sizeThatFits(const QSize &) const
{
    int width = 0;
    // Views 50 and 60 wide give 70 + 80 = 150, which segmentWidth then shares out equally as 75
    // each.
    for (const Item &item : m_items)
        width += (item.view ? item.view->sizeHint().width() : 0) + 20;
    const int height = Device::currentDevice().isStatusBarLandscape() ? 25 : 30;
    return {qMax(44, width), height};
}

void SFSegmentedControl::sizeToFit()
{
    resize(sizeThatFits(size()));
}

QSize SFSegmentedControl::sizeHint() const
{
    // Once the control has a size it is its own hint, so a layout does not pull it back to the
    // fitted size.
    return size().isEmpty() ? sizeThatFits(QSize()) : size();
}

int SFSegmentedControl::segmentWidth() const
{
    // Rounded down: a width of 100 with three segments gives 33 each, and the last pixel belongs
    // to no segment. With fewer than two items the whole width is used, which also avoids dividing
    // by zero.
    return m_items.size() < 2 ? width() : int(std::floor(double(width()) / double(m_items.size())));
}

QRect SFSegmentedControl::rectForSegmentAtIndex(int index) const
{
    const int w = segmentWidth();
    return {int(std::floor(index * w + 0.0)), 0, w, height()};
}

void SFSegmentedControl::updateForInterfaceOrientation(InterfaceOrientation)
{
    m_backgroundImage = StretchableImage(Bundle::imageNamed(QStringLiteral("graphiteBarButtonBackground.png")),
                                         segmentCapWidth(), 0);
    m_selectedBackgroundImage = StretchableImage(
        Bundle::imageNamed(QStringLiteral("graphiteDoneBarButtonBackgroundHighlighted.png")), segmentCapWidth(), 0);
    layoutSegments();
    update();
}

QRect SFSegmentedControl::backgroundRect() const
{
    // Spans the whole segments only, so 99 of a width of 100 with three of them.
    return {0, 0, int(m_items.size()) * segmentWidth(), height()};
}

QRect SFSegmentedControl::selectedBackgroundRect() const
{
    const int index = m_selectedSegmentIndex;
    const int count = int(m_items.size());
    if (index < 0 || index >= count)
        return {};
    QRect rect = rectForSegmentAtIndex(index);
    const int cap = segmentCapWidth();
    // Widened so that the image's rounded ends fall outside the clip at inner edges.
    if (count < 2)
        return rect;
    if (index == 0)
        return rect.adjusted(0, 0, cap, 0);
    if (index == count - 1)
        return rect.adjusted(-cap, 0, 0, 0);
    // For the middle one of three segments 50 wide, x 50 and width 50 become x 44 and width 62;
    // paintEvent clips this back to the segment.
    return rect.adjusted(-cap, 0, cap, 0);
}

QList<SFSegmentedControl::SeparatorDraw> SFSegmentedControl::separatorDraws() const
{
    QList<SeparatorDraw> draws;
    const QSizeF imageSize = m_separatorImage.deviceIndependentSize();
    // One separator per inner boundary, at the left edge of segment j + 1; a control with fewer
    // than two segments has none.
    for (int j = 0; j + 1 < m_items.size(); ++j) {
        const QRect segment = rectForSegmentAtIndex(j + 1);
        int y = int(std::floor(segment.y() + segment.height() / 2.0 - imageSize.height() / 2.0));
        int h = segment.height();
        // The image is centred, then shifted. With an image 30 high, a segment of 30 gives y = -2
        // and height 30, while a segment of 25 gives floor(-2.5) + 2 = -1 and height 23.
        if (segment.height() >= 30) {
            y -= 2;
        } else {
            y += 2;
            h -= 2;
        }
        // True for the boundaries on both sides of the selection: with segment 1 of three
        // selected, both separators match.
        const bool nextToSelected = m_selectedSegmentIndex == j || m_selectedSegmentIndex == j + 1;
        SeparatorDraw draw;
        draw.rect = QRect(segment.x(), y, int(std::ceil(imageSize.width())), h);
        draw.opacity = nextToSelected ? 0.8 : 0.9;
        draw.mode = nextToSelected ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_SoftLight;
        draws.append(draw);
    }
    return draws;
}

void SFSegmentedControl::paintEvent(QPaintEvent *)
{
    // The segments' labels may have been worded after they came in.
    updateAccessibleText();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_backgroundImage.draw(painter, backgroundRect());
    if (m_selectedSegmentIndex >= 0 && m_selectedSegmentIndex < m_items.size()) {
        painter.save();
        const QRect segment = rectForSegmentAtIndex(m_selectedSegmentIndex);
        // The selected image is opaque, so it covers the background without clearing it first,
        // which would punch a hole through the window's backing store.
        painter.setClipRect(segment);
        m_selectedBackgroundImage.draw(painter, selectedBackgroundRect());
        painter.restore();
    }
    // Drawn last so that the separators lie over the selected background too. save and restore
    // keep one separator's opacity and mode from reaching the next.
    for (const SeparatorDraw &draw : separatorDraws()) {
        painter.save();
        painter.setOpacity(draw.opacity);
        painter.setCompositionMode(draw.mode);
        painter.drawImage(draw.rect, m_separatorImage);
        painter.restore();
    }
}

void SFSegmentedControl::layoutSegments()
{
    for (int i = 0; i < m_items.size(); ++i) {
        QWidget *view = m_items.at(i).view;
        if (!view)
            continue;
        const QRect segment = rectForSegmentAtIndex(i);
        // A segment 25 high leaves 21 for its view, one 30 high leaves all 30.
        const int available = segment.height() < 30 ? segment.height() - 4 : segment.height();
        QSize size = view->sizeHint().boundedTo(QSize(segment.width(), available));
        size.setHeight(qMin(size.height(), available));
        const double middleX = segment.x() + segment.width() / 2.0;
        const double middleY = segment.y() + segment.height() / 2.0;
        // Rounded up: a view 21 wide in a segment from 50 to 100 gets x = ceil(64.5) = 65. The
        // first segment's view is moved 2 further right.
        int x = int(std::ceil(middleX - size.width() / 2.0));
        const int y = int(std::ceil(middleY - size.height() / 2.0)) - 1;
        if (i == 0)
            x += 2;
        view->setGeometry(x, y, size.width(), size.height());
        // setProperty on an undeclared name would add a dynamic property, so only views that
        // declare "highlighted" are told.
        if (view->metaObject()->indexOfProperty("highlighted") >= 0)
            view->setProperty("highlighted", i == m_selectedSegmentIndex);
    }
}

void SFSegmentedControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

void SFSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    // A right or middle click is no touch: it must not switch the list.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    // Compared after the loop, so a press on the segment already selected sends no valueChanged;
    // its release still sends touchUpInside.
    const int before = m_selectedSegmentIndex;
    for (int i = 0; i < m_items.size(); ++i) {
        if (rectForSegmentAtIndex(i).contains(point))
            setSelectedSegmentIndex(i);
    }
    if (m_selectedSegmentIndex != before)
        Q_EMIT valueChanged();
    event->accept();
}

void SFSegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The whole control counts, not just the segment that was pressed.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT touchUpInside();
    event->accept();
}
