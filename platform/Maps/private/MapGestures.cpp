/*
 * Turns recognizer states into camera moves and selection changes on the map. Pan and pinch share
 * one Gesture change: whichever begins first opens it, and a pan that ends, or a pinch that ends
 * or is cancelled, leaves it open while the other is still active. Both work from a camera value
 * saved when they began, while a double tap goes through moveTo and a tap touches only the
 * selection.
 */
#include "MapGestures.h"

#include <cmath>

#include "Maps/AnnotationView.h"
#include "Maps/MapView.h"
#include "Maps/private/CalloutView.h"
#include "UI/Animator.h"
#include "UI/PanGestureRecognizer.h"
#include "UI/PinchGestureRecognizer.h"

namespace {

// A flick faster than this glides on.
constexpr double kGlideSpeed = 250;
constexpr double kGlideSeconds = 0.45;

} // namespace

void MapGestures::handlePan(GestureRecognizer *recognizer)
{
    auto *pan = static_cast<PanGestureRecognizer *>(recognizer);
    switch (pan->state()) {
    case GestureRecognizer::StateBegan:
        // A drag during the glide of the one before goes on from where the map stands.
        if (m_map.m_change != MapView::Change::Gesture)
            m_map.beginChange(MapView::Change::Gesture, false);
        m_map.stopAnimation();
        m_map.m_gestureStartCenter = m_map.m_center;
        break;
    case GestureRecognizer::StateChanged: {
        // The translation counts from the start of the drag, so it is applied to the saved centre
        // and errors do not add up. The centre moves against the finger: 100 points to the right
        // at 2 map points per point puts it 200 to the left.
        const QPointF moved = pan->translationInView(&m_map);
        const double perPoint = m_map.mapPointsPerPoint();
        m_map.applyCamera(
            {m_map.m_gestureStartCenter.x - moved.x() * perPoint, m_map.m_gestureStartCenter.y - moved.y() * perPoint},
            m_map.m_zoom);
        break;
    }
    case GestureRecognizer::StateEnded: {
        // With a pinch still running there is no glide and no end of the change; handlePinch ends
        // it later.
        if (m_map.m_pinch->state() == GestureRecognizer::StateBegan ||
            m_map.m_pinch->state() == GestureRecognizer::StateChanged)
            break;
        const QPointF velocity = pan->velocityInView(&m_map);
        if (std::hypot(velocity.x(), velocity.y()) < kGlideSpeed || Animator::milliseconds(kGlideSeconds) == 0) {
            m_map.endChange();
            break;
        }
        const double perPoint = m_map.mapPointsPerPoint();
        // A third of 0.45 is 0.15 seconds of travel, so a flick at 600 points a second glides 90
        // points. Running it as a Gesture change keeps that change open for a drag that catches
        // the map.
        const double reach = kGlideSeconds / 3;
        m_map.animateCamera(
            {m_map.m_center.x - velocity.x() * reach * perPoint, m_map.m_center.y - velocity.y() * reach * perPoint},
            m_map.m_zoom, kGlideSeconds, MapView::Change::Gesture);
        break;
    }
    case GestureRecognizer::StateCancelled:
        if (m_map.m_change == MapView::Change::Gesture)
            m_map.endChange();
        break;
    default:
        break;
    }
}

void MapGestures::handlePinch(GestureRecognizer *recognizer)
{
    auto *pinch = static_cast<PinchGestureRecognizer *>(recognizer);
    switch (pinch->state()) {
    case GestureRecognizer::StateBegan:
        if (m_map.m_change != MapView::Change::Gesture)
            m_map.beginChange(MapView::Change::Gesture, false);
        m_map.stopAnimation();
        m_map.m_pinchStartZoom = m_map.m_zoom;
        // Zoom levels are powers of two, so a scale of 2 adds one level and 0.5 takes one away.
        // The floor of 1e-3 keeps the logarithm finite when the scale is 0.
        m_map.zoomAround(pinch->locationInView(&m_map),
                         m_map.m_pinchStartZoom + std::log2(std::max<qreal>(pinch->scale(), 1e-3)));
        break;
    case GestureRecognizer::StateChanged:
        m_map.zoomAround(pinch->locationInView(&m_map),
                         m_map.m_pinchStartZoom + std::log2(std::max<qreal>(pinch->scale(), 1e-3)));
        break;
    case GestureRecognizer::StateEnded:
    case GestureRecognizer::StateCancelled:
        if (m_map.m_pan->state() != GestureRecognizer::StateBegan &&
            m_map.m_pan->state() != GestureRecognizer::StateChanged && m_map.m_change == MapView::Change::Gesture)
            m_map.endChange();
        break;
    default:
        break;
    }
}

void MapGestures::handleDoubleTap(GestureRecognizer *recognizer)
{
    const QPointF point = recognizer->locationInView(&m_map);
    // Clamped first, so that the centre is worked out for the zoom really reached. With a tap 100
    // points right of the middle and 2 map points per point going to 1, the place is 200 from the
    // old centre; the new centre moves 100 towards it, and the place stays under the finger.
    const double zoom = m_map.clampedZoom(m_map.m_zoom + 1);
    const MapPoint fixed = m_map.mapPointAt(point);
    const double perPoint = m_map.mapPointsPerPoint(zoom);
    const MapPoint center{fixed.x - (point.x() - m_map.width() / 2.0) * perPoint,
                          fixed.y - (point.y() - m_map.height() / 2.0) * perPoint};
    m_map.moveTo(center, zoom, true);
}

void MapGestures::handleTap(GestureRecognizer *recognizer)
{
    const QPoint point = recognizer->locationInView(&m_map).toPoint();
    // childAt gives the deepest widget, so the walk up the parents finds the callout or annotation
    // view it belongs to. A tap on the callout, or on a view that cannot be selected, returns and
    // keeps the current selection.
    for (QWidget *widget = m_map.childAt(point); widget && widget != &m_map; widget = widget->parentWidget()) {
        if (widget == m_map.m_callout)
            return;
        if (auto *view = qobject_cast<AnnotationView *>(widget)) {
            if (view->isSelectionEnabled() && view->annotation())
                m_map.selectAnnotation(view->annotation(), true);
            return;
        }
    }
    if (m_map.m_selected)
        m_map.deselectAnnotation(m_map.m_selected, true);
}
