#include "MapInternalNearbyViewController.h"

#include <cmath>

#include <QPainter>
#include <QResizeEvent>

#include "Foundation/Bundle.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "App/LocationsAppDelegate.h"
#include "MapInternalCoordinatesAlert.h"
#include "MapInternalNearbyViewControllerDelegate.h"
#include "MapInternalViewController.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

namespace {

constexpr int kToolbarHeight = 44;
// The longitude span of a typed position: the view's width in points at zoom level 21 (360° over
// 2^21 points, 256 of them to a tile).
constexpr double kDegreesPerPointAtTypedZoom = 360.0 / 2097152.0;

// The cross over the map's middle, where the chosen position is; touches pass through.
class CrossView final : public QWidget {
public:
    explicit CrossView(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        const auto drawCross = [&](const QPen &pen) {
            painter.setPen(pen);
            painter.drawLine(centre - QPointF(14, 0), centre - QPointF(4, 0));
            painter.drawLine(centre + QPointF(4, 0), centre + QPointF(14, 0));
            painter.drawLine(centre - QPointF(0, 14), centre - QPointF(0, 4));
            painter.drawLine(centre + QPointF(0, 4), centre + QPointF(0, 14));
            painter.drawEllipse(centre, 1.5, 1.5);
        };
        drawCross(QPen(QColor(255, 255, 255, 220), 4, Qt::SolidLine, Qt::RoundCap));
        drawCross(QPen(QColor(0xd9, 0x2b, 0x26), 2, Qt::SolidLine, Qt::RoundCap));
    }
};

// The map with its cross above the toolbar.
class PickerArea final : public QWidget {
public:
    PickerArea(QWidget *map, QWidget *cross, QWidget *toolbar)
        : m_map(map)
        , m_cross(cross)
        , m_toolbar(toolbar)
    {
        for (QWidget *child : {map, cross, toolbar})
            child->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const QSize size = event->size();
        const QRect mapRect(0, 0, size.width(), std::max(0, size.height() - kToolbarHeight));
        m_map->setGeometry(mapRect);
        m_cross->setGeometry(mapRect);
        m_toolbar->setGeometry(0, mapRect.height(), size.width(), kToolbarHeight);
    }

private:
    QWidget *m_map;
    QWidget *m_cross;
    QWidget *m_toolbar;
};

double roundedDown(double degrees)
{
    return std::floor(float(degrees * 1000)) / 1000.0;
}

std::optional<double> degrees(QString text, double limit)
{
    text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool read = false;
    const double value = text.toDouble(&read);
    if (!read || !(std::abs(value) <= limit))
        return std::nullopt;
    return value;
}

} // namespace

MapInternalNearbyViewController::MapInternalNearbyViewController(QObject *parent)
    : ZRViewController(parent)
{}

MapInternalNearbyViewController::~MapInternalNearbyViewController()
{
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    delete m_alert.data();
}

void MapInternalNearbyViewController::loadView()
{
    m_mapView = MapInternalViewController::makeMapView();
    m_toolbar = new SFToolbar;
    auto *area = new PickerArea(m_mapView, new CrossView(nullptr), m_toolbar);
    area->resize(Device::currentDevice().isPad() ? QSize(768, 960) : QSize(320, 416));
    setView(area);
}

void MapInternalNearbyViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_mapView->setMapType(MapView::MapTypeStandard);
    m_mapView->setDelegate(this);
    m_mapView->setScrollEnabled(true);
    m_mapView->setZoomEnabled(true);
    m_mapView->setCenterCoordinate({0, 0}, false);
    showToolbarItems({new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this)});
    m_newLocation = true;
}

void MapInternalNearbyViewController::setDelegate(MapInternalNearbyViewControllerDelegate *delegate)
{
    m_delegate = delegate;
}

MapView *MapInternalNearbyViewController::mapView()
{
    view();
    return m_mapView;
}

SFToolbar *MapInternalNearbyViewController::toolbar()
{
    view();
    return m_toolbar;
}

LocationCoordinate MapInternalNearbyViewController::centerCoordinate()
{
    return mapView()->centerCoordinate();
}

void MapInternalNearbyViewController::viewWillAppear(bool animated)
{
    view();
    navigationItem()->setTitleView(nullptr);
    auto *cancel = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ButtonMapsNearbyCancel"_tk),
                                                     ZRButtonStyleRegular, this, [this] { actionCancel(); });
    auto *choose = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ButtonMapsNearbyChoose"_tk), 1, this,
                                                     [this] { actionChoose(); });
    for (BarButtonItem *old : {navigationItem()->leftBarButtonItem(), navigationItem()->rightBarButtonItem()})
        delete old;
    cancel->setParent(this);
    choose->setParent(this);
    navigationItem()->setLeftBarButtonItem(cancel);
    navigationItem()->setRightBarButtonItem(choose);
    m_mapView->setDelegate(this);
    ZRViewController::viewWillAppear(animated);
    m_mapView->removeAnnotations(m_mapView->annotations());
}

void MapInternalNearbyViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(QStringLiteral("NearbyMap"));
    if (!m_newLocation)
        return;
    m_newLocation = false;
    m_mapView->setCenterCoordinate(m_startupCoordinates, false);
    // (0, 0) is the editor's "no position"; a place on the equator or the meridian is a position.
    if (m_startupCoordinates.latitude != 0 || m_startupCoordinates.longitude != 0)
        m_mapView->setRegion({m_startupCoordinates, {kStartSpan, 0}}, true);
    // The toolbar shows where the map starts even before it moves.
    regionDidChangeAnimated(m_mapView, false);
}

void MapInternalNearbyViewController::viewDidDisappear(bool animated)
{
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    m_tileLoading.releaseAll();
    ZRViewController::viewDidDisappear(animated);
}

QString MapInternalNearbyViewController::coordinatesText(const LocationCoordinate &coordinate)
{
    return QStringLiteral("%1: %2 %3: %4")
        .arg(Bundle::localizedString("Latitude"_tk), QString::number(roundedDown(coordinate.latitude), 'f', 3),
             Bundle::localizedString("Longitude"_tk), QString::number(roundedDown(coordinate.longitude), 'f', 3));
}

QString MapInternalNearbyViewController::positionText(const LocationCoordinate &coordinate)
{
    return QString::number(coordinate.longitude, 'f', 6) + QLatin1Char(' ') +
           QString::number(coordinate.latitude, 'f', 6);
}

std::optional<LocationCoordinate> MapInternalNearbyViewController::typedCoordinate(const QString &latitude,
                                                                                   const QString &longitude)
{
    const std::optional<double> north = degrees(latitude, 90);
    const std::optional<double> east = degrees(longitude, 180);
    if (!north || !east)
        return std::nullopt;
    return LocationCoordinate{*north, *east};
}

void MapInternalNearbyViewController::regionDidChangeAnimated(MapView *, bool)
{
    const QString text = coordinatesText(centerCoordinate());
    if (m_coordinatesItem && m_coordinatesText == text)
        return;
    m_coordinatesText = text;
    auto *item = ZRBarButtonItem::barItemWithTitle(text, ZRButtonStyleRegular, this, [this] { actionSetLatLong(); });
    item->setParent(this);
    m_coordinatesItem = item;
    showToolbarItems({new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this), item,
                      new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this)});
}

void MapInternalNearbyViewController::showToolbarItems(const QList<BarButtonItem *> &items)
{
    m_toolbar->setItems(items, false);
    for (const QPointer<BarButtonItem> &old : std::as_const(m_toolbarItems)) {
        if (old)
            old->deleteLater();
    }
    m_toolbarItems.clear();
    for (BarButtonItem *item : items)
        m_toolbarItems.append(item);
}

AnnotationView *MapInternalNearbyViewController::viewForAnnotation(MapView *map,
                                                                   const std::shared_ptr<Annotation> &annotation)
{
    return MapInternalViewController::pinView(map, annotation);
}

void MapInternalNearbyViewController::mapViewWillStartLoadingMap(MapView *map)
{
    m_tileLoading.started(map);
}

void MapInternalNearbyViewController::mapViewDidFinishLoadingMap(MapView *map)
{
    m_tileLoading.ended(map);
}

void MapInternalNearbyViewController::mapViewDidFailLoadingMap(MapView *map, const QString &)
{
    m_tileLoading.ended(map);
}

void MapInternalNearbyViewController::actionSetLatLong()
{
    delete m_alert.data();
    auto *alert = new MapInternalCoordinatesAlert(Bundle::localizedString("Coordinates"_tk),
                                                  Bundle::localizedString("ButtonMapsNearbyCancel"_tk),
                                                  {Bundle::localizedString("Ok"_tk)}, this);
    alert->setPlaceholders(Bundle::localizedString("Latitude"_tk), Bundle::localizedString("Longitude"_tk));
    connect(alert, &ButtonPanel::clickedButtonAtIndex, this,
            &MapInternalNearbyViewController::alertClickedButtonAtIndex);
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    m_alert = alert;
    alert->show();
}

void MapInternalNearbyViewController::alertClickedButtonAtIndex(int index)
{
    if (!m_alert || index == m_alert->cancelButtonIndex() || !m_alert->firstField() || !m_alert->secondField())
        return;
    // Text that is no number, or degrees beyond the earth's, leave the map where it is.
    const std::optional<LocationCoordinate> typed =
        typedCoordinate(m_alert->firstField()->text(), m_alert->secondField()->text());
    if (!typed)
        return;
    m_mapView->setCenterCoordinate(*typed, false);
    m_mapView->setRegion({*typed, {0, view()->width() * kDegreesPerPointAtTypedZoom}}, true);
}

void MapInternalNearbyViewController::actionChoose()
{
    const LocationCoordinate chosen = centerCoordinate();
    if (MapInternalNearbyViewControllerDelegate *delegate = m_delegate.get())
        delegate->setNearbyPosition(positionText(chosen));
    close();
}

void MapInternalNearbyViewController::actionCancel()
{
    close();
}

void MapInternalNearbyViewController::close()
{
    if (NavigationController *navigation = navigationController())
        navigation->popViewController(true);
}
