#pragma once

#include <memory>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "CoordinateRegion.h"
#include "LocationCoordinate.h"
#include "MapRect.h"
#include "UI/DelegatePointer.h"
#include "UI/GestureRecognizer.h"
#include "private/TileKey.h"

class Annotation;
class AnnotationView;
class CalloutView;
class MapGestures;
class MapView;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class TapGestureRecognizer;
class TileSource;
class UserLocation;

// What a map view tells about its region, its tiles and its annotations. Every call has an empty
// default; the map never owns its delegate.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;

    // Each will is followed by exactly one did before the next will: a drag (with the glide after
    // it), a run of wheel steps until they rest, a pinch, a double tap, a change in code or a new
    // size of a shown map. Animated: the change moves the map over a moment.
    virtual void regionWillChangeAnimated(MapView *, bool /*animated*/) {}
    virtual void regionDidChangeAnimated(MapView *, bool /*animated*/) {}

    // Tiles from the network: loading starts, then it finishes or (when a tile failed) fails, once
    // per run of loads. The offline base map is drawn in-process and loads nothing.
    virtual void mapViewWillStartLoadingMap(MapView *) {}
    virtual void mapViewDidFinishLoadingMap(MapView *) {}
    virtual void mapViewDidFailLoadingMap(MapView *, const QString & /*error*/) {}

    // A view for an annotation coming into view: one from dequeueReusableAnnotationViewWithIdentifier
    // or a new one, which the map takes. Null: the map's own (a red pin, or for the user's location
    // a blue dot).
    virtual AnnotationView *viewForAnnotation(MapView *, const std::shared_ptr<Annotation> &) { return nullptr; }
    // The views just put on the map for annotations that came into view, in one batch.
    virtual void didAddAnnotationViews(MapView *, const QList<AnnotationView *> &) {}
    virtual void didSelectAnnotationView(MapView *, AnnotationView *) {}
    virtual void didDeselectAnnotationView(MapView *, AnnotationView *) {}
    // A button among a callout's accessories was clicked.
    virtual void calloutAccessoryControlTapped(MapView *, AnnotationView *, QWidget * /*control*/) {}
};

// A tile map (Web Mercator) with annotations. Tiles come from an address template with {z}, {x}
// and {y} (a tile service; fetched with the program's user agent, kept in a disk cache under
// Caches/ and decoded once), or, with an empty template, from the offline base map drawn from the
// bundled world outlines. Tiles that are missing or failing show a neutral grid and are asked for
// again only after a while.
//
// The user pans by dragging (the map glides on after a flick), zooms with the wheel, a double
// click or a pinch, and taps annotation views to select them. The world repeats to the east and
// west; latitudes end at ±85.05°. Positions in the widget are in points.
class MapView : public QWidget, public GestureRecognizerDelegate {
    Q_OBJECT

public:
    // One kind of map: streets and land as the tiles draw them.
    enum MapType { MapTypeStandard = 0 };
    static constexpr int TileSize = 256;
    static constexpr double MaximumZoomLevel = 20;
    static constexpr double AnimationSeconds = 0.3;
    // How long the wheel must rest before its run of changes counts as ended.
    static constexpr double WheelRestSeconds = 0.25;

    explicit MapView(const QString &tileURLTemplate = QString(), QWidget *parent = nullptr);
    ~MapView() override;

    QString tileURLTemplate() const { return m_tileURLTemplate; }
    // An unusable template (see isUsableTileURLTemplate) shows the offline base map, with a warning
    // in the log.
    void setTileURLTemplate(const QString &tileURLTemplate);
    static bool isUsableTileURLTemplate(const QString &tileURLTemplate);
    bool showsOfflineMap() const;
    // A place the offline map names, from zoom level 4 on.
    struct PlaceLabel {
        QString name;
        LocationCoordinate coordinate;
    };
    // The places every offline map names; set before a map shows.
    static void setOfflineMapPlaceLabels(const QList<PlaceLabel> &labels);
    // The bytes the tile cache of one template keeps on disk at most, for every map.
    static void setTileCacheLimit(qint64 bytes);
    static qint64 tileCacheLimit();

    MapViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(MapViewDelegate *delegate) { m_delegate = delegate; }

    // What the map shows (its visible rectangle as a region).
    CoordinateRegion region() const;
    // Shows the region as regionThatFits answers it. An invalid region (a centre outside the
    // earth's degrees, a negative or endless span) is refused: the map stays where it is.
    void setRegion(const CoordinateRegion &region, bool animated = false);
    // The region the map would show for this one: the same centre, the span widened to the view's
    // shape and kept within the zoom levels the map allows, and no deeper than maximumRegionZoomLevel.
    CoordinateRegion regionThatFits(const CoordinateRegion &region) const;
    // The deepest level a region or a visible rectangle is shown at: the deepest the tiles have
    // detail for (about 9 on the offline map, whose outlines end there), else MaximumZoomLevel. The
    // person may zoom on past it.
    double maximumRegionZoomLevel() const;
    LocationCoordinate centerCoordinate() const;
    void setCenterCoordinate(const LocationCoordinate &coordinate, bool animated = false);
    MapRect visibleMapRect() const;
    // Shown no deeper than maximumRegionZoomLevel.
    void setVisibleMapRect(const MapRect &rect, bool animated = false);
    // Continuous: the world is TileSize × 2^zoomLevel points across.
    double zoomLevel() const { return m_zoom; }
    double minimumZoomLevel() const;

    // A point of this widget (or of the given one) as a coordinate, its longitude within ±180°.
    LocationCoordinate convertPointToCoordinate(const QPointF &point, const QWidget *fromView = nullptr) const;
    // Where a coordinate is, in this widget (or the given one), on the copy of the world nearest
    // the centre.
    QPointF convertCoordinateToPoint(const LocationCoordinate &coordinate, const QWidget *toView = nullptr) const;

    MapType mapType() const { return MapTypeStandard; }
    void setMapType(MapType) {}

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    bool isZoomEnabled() const { return m_zoomEnabled; }
    void setZoomEnabled(bool enabled);

    bool showsUserLocation() const { return m_showsUserLocation; }
    // While on, the user's location is among the annotations once it has a coordinate.
    void setShowsUserLocation(bool shows);
    std::shared_ptr<UserLocation> userLocation() const { return m_userLocation; }
    void setUserLocationCoordinate(const LocationCoordinate &coordinate);

    QList<std::shared_ptr<Annotation>> annotations() const { return m_annotations; }
    void addAnnotation(const std::shared_ptr<Annotation> &annotation);
    void addAnnotations(const QList<std::shared_ptr<Annotation>> &annotations);
    void removeAnnotation(const std::shared_ptr<Annotation> &annotation);
    void removeAnnotations(const QList<std::shared_ptr<Annotation>> &annotations);
    // Views exist only for annotations in or near the visible area (and the selected one).
    AnnotationView *viewForAnnotation(const std::shared_ptr<Annotation> &annotation) const;
    AnnotationView *dequeueReusableAnnotationViewWithIdentifier(const QString &identifier);

    QList<std::shared_ptr<Annotation>> selectedAnnotations() const;
    // Tells the delegate, as a tap does.
    void selectAnnotation(const std::shared_ptr<Annotation> &annotation, bool animated);
    void deselectAnnotation(const std::shared_ptr<Annotation> &annotation, bool animated);

    // Tiles the map waits for.
    bool isLoadingTiles() const { return !m_awaiting.isEmpty(); }

    // The map's own recognizers, for a screen that adds its own beside them.
    PanGestureRecognizer *panGestureRecognizer() const { return m_pan; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer *first,
                                                            GestureRecognizer *second) override;

private:
    friend class AnnotationView;
    // The map's gestures work on its camera and annotations.
    friend class MapGestures;
    enum class Change { None, Gesture, Wheel, Animation, Layout };

    // Camera: the centre in map points and the zoom level, kept within the allowed range.
    double mapPointsPerPoint(double zoom) const;
    double mapPointsPerPoint() const { return mapPointsPerPoint(m_zoom); }
    MapPoint clampedCenter(const MapPoint &center, double zoom) const;
    double clampedZoom(double zoom) const;
    // The zoom that shows this many map points per point, within the levels a region may take.
    double regionZoom(double mapPointsPerPoint) const;
    bool cameraForRegion(const CoordinateRegion &region, MapPoint *center, double *zoom) const;
    MapRect visibleRectFor(const MapPoint &center, double zoom) const;
    MapPoint mapPointAt(const QPointF &point) const;
    QPointF pointForMapPoint(const MapPoint &point) const;
    void applyCamera(const MapPoint &center, double zoom);
    void zoomAround(const QPointF &point, double zoom);
    void moveTo(const MapPoint &center, double zoom, bool animated);

    // Runs of region changes and their will/did calls.
    void beginChange(Change change, bool animated);
    void endChange();
    void stopAnimation();
    void animateCamera(const MapPoint &center, double zoom, double seconds, Change change);


    // Tiles.
    void setSource(const QString &tileURLTemplate);
    int tileLevel() const;
    void updateWantedTiles();
    void pumpTiles();
    // Lets go of the tiles the map waits for (the source stops loading those no other map wants)
    // and ends a loading it reported.
    void stopLoadingTiles();
    void tileLoaded(const TileKey &key, bool loaded);
    void drawTile(QPainter &painter, const TileKey &key, const QRect &rect) const;

    // Annotations.
    void layoutAnnotations();
    AnnotationView *makeView(const std::shared_ptr<Annotation> &annotation);
    AnnotationView *ensureView(const std::shared_ptr<Annotation> &annotation);
    void recycle(AnnotationView *view);
    void placeAnnotationView(AnnotationView *view);
    void showCallout(AnnotationView *view);
    void hideCallout();
    void placeCallout();

    std::unique_ptr<MapGestures> m_gestures;
    QString m_tileURLTemplate;
    std::shared_ptr<TileSource> m_source;
    QList<TileKey> m_wanted;
    QSet<TileKey> m_awaiting;
    bool m_loadingReported = false;
    bool m_loadFailed = false;

    MapPoint m_center;
    double m_zoom = 1;
    DelegatePointer<MapViewDelegate> m_delegate;
    Change m_change = Change::None;
    bool m_changeAnimated = false;
    quint64 m_animationGeneration = 0;
    QPointer<QObject> m_animation;
    MapPoint m_gestureStartCenter;
    double m_pinchStartZoom = 0;
    bool m_scrollEnabled = true;
    bool m_zoomEnabled = true;

    PanGestureRecognizer *m_pan = nullptr;
    PinchGestureRecognizer *m_pinch = nullptr;
    TapGestureRecognizer *m_tap = nullptr;
    TapGestureRecognizer *m_doubleTap = nullptr;

    QWidget *m_annotationLayer = nullptr;
    CalloutView *m_callout = nullptr;
    QPointer<AnnotationView> m_calloutOwner;
    QList<std::shared_ptr<Annotation>> m_annotations;
    QHash<const Annotation *, QPointer<AnnotationView>> m_views;
    QHash<QString, QList<QPointer<AnnotationView>>> m_reusable;
    std::shared_ptr<Annotation> m_selected;
    bool m_showsUserLocation = false;
    std::shared_ptr<UserLocation> m_userLocation;
};
