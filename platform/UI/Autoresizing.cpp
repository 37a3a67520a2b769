/*
 * Keeps child frames in step with their parent through one shared event filter. The object holds
 * no data itself: the mask is a dynamic property on the view, and the size last laid out for is
 * one on the parent. A parent's resize is compared with that stored size, and the difference is
 * spread over the frames of its masked direct children. A view that changes parent has the new
 * parent watched from then on.
 */
#include "Autoresizing.h"

#include <cmath>

#include <QEvent>
#include <QWidget>

namespace {

constexpr const char *MaskProperty = "autoresizingMask";
// The size the children were last laid out for; a parent's resize events may come late or carry no
// old size (hidden widgets), so the delta is taken from here.
constexpr const char *SizeProperty = "autoresizingSize";

// One axis: the leading margin, the length and the trailing margin take the change between them.
void share(double &lead, double &length, double &trail, bool flexLead, bool flexLength, bool flexTrail, double delta)
{
    // Only flexible parts count towards the total. With margins 50 and 100, a length of 150 and a
    // delta of 60, a flexible length and trailing margin total 250, so they take 36 and 24 and end
    // at 186 and 124.
    const double total = (flexLead ? lead : 0) + (flexLength ? length : 0) + (flexTrail ? trail : 0);
    const int count = int(flexLead) + int(flexLength) + int(flexTrail);
    if (count == 0)
        return;
    // When the flexible parts add up to nothing there is no proportion to follow and the division
    // would fail, so they share evenly: two zero margins take 20 each of a delta of 40.
    const auto part = [&](double value) { return total > 0 ? delta * value / total : delta / count; };
    const double leadPart = flexLead ? part(lead) : 0;
    const double lengthPart = flexLength ? part(length) : 0;
    const double trailPart = flexTrail ? part(trail) : 0;
    lead += leadPart;
    length += lengthPart;
    trail += trailPart;
}

} // namespace

Autoresizing &Autoresizing::instance()
{
    static Autoresizing *autoresizing = new Autoresizing;
    return *autoresizing;
}

void Autoresizing::setAutoresizingMask(QWidget *view, Mask mask)
{
    view->setProperty(MaskProperty, int(mask));
    // The view is filtered as well, to catch a later change of parent; a view without a parent yet
    // is picked up that way. Installing the filter again does not make it run twice.
    view->installEventFilter(&instance());
    if (QWidget *parent = view->parentWidget())
        instance().watchParent(parent);
}

Autoresizing::Mask Autoresizing::autoresizingMask(const QWidget *view)
{
    // A view that was never given a mask has no such property, which converts to 0, that is None.
    return Mask(view->property(MaskProperty).toInt());
}

QRect Autoresizing::resizedFrame(const QRect &frame, Mask mask, const QSize &oldSize, const QSize &newSize)
{
    double left = frame.x();
    double width = frame.width();
    // The trailing margin is not stored but follows from the old parent size; it is negative when
    // the frame sticks out.
    double right = oldSize.width() - frame.x() - frame.width();
    share(left, width, right, mask & FlexibleLeftMargin, mask & FlexibleWidth, mask & FlexibleRightMargin,
          newSize.width() - oldSize.width());
    double top = frame.y();
    double height = frame.height();
    double bottom = oldSize.height() - frame.y() - frame.height();
    share(top, height, bottom, mask & FlexibleTopMargin, mask & FlexibleHeight, mask & FlexibleBottomMargin,
          newSize.height() - oldSize.height());
    // A shrink can exceed what the length has: a width of 40 that alone takes a delta of -60 comes
    // to -20 and is held at 0.
    return QRect(int(std::lround(left)), int(std::lround(top)), qMax(0, int(std::lround(width))),
                 qMax(0, int(std::lround(height))));
}

void Autoresizing::watchParent(QWidget *parent)
{
    // Recorded for the first masked child only. Overwriting it when another child joins would lose
    // a size change not yet passed on to the earlier ones.
    if (!parent->property(SizeProperty).isValid()) {
        parent->setProperty(SizeProperty, parent->size());
        parent->installEventFilter(this);
    }
}

void Autoresizing::parentResized(QWidget *parent)
{
    const QSize oldSize = parent->property(SizeProperty).toSize();
    const QSize newSize = parent->size();
    // Stored before the children move, so a further resize of the parent set off by them is
    // measured from the new size.
    parent->setProperty(SizeProperty, newSize);
    if (oldSize == newSize)
        return;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow())
            continue;
        const Mask mask = autoresizingMask(child);
        if (mask != None)
            child->setGeometry(resizedFrame(child->geometry(), mask, oldSize, newSize));
    }
}

bool Autoresizing::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // Views carry this filter too; the stored size marks the widgets that are watched as parents.
    if (widget && event->type() == QEvent::Resize && widget->property(SizeProperty).isValid())
        parentResized(widget);
    // By the time this event arrives, parentWidget() is already the new parent.
    if (widget && event->type() == QEvent::ParentChange && autoresizingMask(widget) != None && widget->parentWidget())
        watchParent(widget->parentWidget());
    return QObject::eventFilter(watched, event);
}
