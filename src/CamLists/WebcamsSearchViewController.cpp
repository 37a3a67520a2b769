#include "WebcamsSearchViewController.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>

#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "App/ProgramScreens.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/Autoresizing.h"
#include "UI/BarButtonItem.h"
#include "UI/ImageView.h"
#include "UI/LongPressGestureRecognizer.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamsTableView.h"

namespace {

const QString kSearchSuggestions = QStringLiteral("searchSuggestions");
const QString kSearchMapArea = QStringLiteral("searchMapArea");
const QString kSearchListAvailable = QString::fromLatin1(LocationsList::kSearchListAvailableNotification);
constexpr double kExpandSeconds = 0.3;

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

QLabel *makeLabel(QWidget *parent, const QRect &frame, int pixelSize, bool bold, const QColor &colour)
{
    auto *label = new QLabel(parent);
    label->setGeometry(frame);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    Autoresizing::setAutoresizingMask(label, Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    return label;
}

// The display text of a command: absent when the command has none or it is not a text.
std::optional<QString> displayOf(const QVariantList &command)
{
    if (command.size() < 2 || !command.at(1).canConvert<QString>() || command.at(1).isNull())
        return std::nullopt;
    return command.at(1).toString();
}

} // namespace

WebcamsSearchViewController::WebcamsSearchViewController(QObject *parent)
    : WebcamsTableViewController(parent)
{
    setNavigationBarTitle(Bundle::localizedString("TitleSearchTab"_tk));
    navigationItem()->setTitle(QString());
    navigationItem()->setTitleView(nullptr);
    m_revealButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("reveal.png")),
                                                       kListMenuButtonStyle, this, [this] { popViewController(); });
    m_revealButton->setParent(this);
    navigationItem()->setLeftBarButtonItem(m_revealButton);

    const auto padded = [](TextKey key) {
        return QStringLiteral("    %1    ").arg(Bundle::localizedString(key));
    };
    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(padded("SegmentMapTitle"_tk)),
                                               new ZRSegmentedLabel(padded("SegmentListTitle"_tk))});
    m_sectionSegment->setGeometry(0, 0, 260, 30);
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, &WebcamsSearchViewController::toggleSegment);
    m_sectionSegment->setSelectedSegmentIndex(m_currentSegment);

    m_searchBar = new SearchBar;
    m_searchBar->setAutocorrection(false);
    m_searchBar->setAutocapitalization(false);
    m_searchBar->setDelegate(this);
    m_searchBar->setShowsCancelButton(false);
    m_searchBar->setBarStyle(SearchBar::BarStyleDefault);
    m_searchBar->setBackgroundHidden(true);
    m_searchBar->setPlaceholder(Bundle::localizedString("SearchPlaceholder"_tk));
    // Turned on once the screen shows on its tab.
    m_searchBar->setUserInteractionEnabled(false);
    m_searchBar->sizeToFit();
    m_searchBar->resize(kNarrowSearchBarWidth, m_searchBar->height());
    m_searchBarItem = new BarButtonItem(m_searchBar, this);
    navigationItem()->setRightBarButtonItem(m_searchBarItem);

    m_dataStorage = new WebcamsTravelDataSource(this);
    m_dataStorage->setDataStorage(WebcamListTypeNearPlace);
    m_suggestDataStorage = new LocationsSearchSuggestDataSource(this);
    m_suggestDataStorage->setDelegate(this);
    m_suggestionOperationQueue = std::make_unique<OperationQueue>(QStringLiteral("PlaceSuggestions"), 1);
}

WebcamsSearchViewController::~WebcamsSearchViewController()
{
    // The segment joins the toolbar only when the view loads; a screen never shown still owns it.
    if (m_sectionSegment && !m_sectionSegment->parent())
        delete m_sectionSegment;
    disconnect(m_reachabilityConnection);
    NotificationCenter::defaultCenter().removeObserver(this, kSearchListAvailable);
    // A place search under way finishes before the screen goes; its completion then finds no screen.
    m_suggestionOperationQueue->cancelAllOperations();
    m_suggestionOperationQueue->waitUntilAllOperationsAreFinished();
    if (m_searchLocations)
        m_searchLocations->setDataSource(nullptr);
    if (m_searchBar)
        m_searchBar->setDelegate(nullptr);
    // Before the views go: the map calls back into the screen until then.
    delete m_map.data();
}

// ---- Views

SearchBar *WebcamsSearchViewController::searchBar()
{
    return m_searchBar;
}

TableView *WebcamsSearchViewController::searchLocations()
{
    view();
    return m_searchLocations;
}

QWidget *WebcamsSearchViewController::searchLocationsView()
{
    view();
    return m_searchLocationsView;
}

SFSegmentedControl *WebcamsSearchViewController::searchSegmentedControl()
{
    view();
    return m_searchSegmentedControl;
}

EGOGradientView *WebcamsSearchViewController::noResultView()
{
    view();
    return m_noResultView;
}

QLabel *WebcamsSearchViewController::noResultTitle()
{
    view();
    return m_noResultTitle;
}

QLabel *WebcamsSearchViewController::noResultText()
{
    view();
    return m_noResultText;
}

QWidget *WebcamsSearchViewController::mapSectionView()
{
    view();
    return m_mapSectionView;
}

MapView *WebcamsSearchViewController::mapView()
{
    view();
    return m_mapView;
}

QWidget *WebcamsSearchViewController::transparentView()
{
    view();
    return m_transparentView;
}

SFToolbar *WebcamsSearchViewController::toolbar()
{
    view();
    return m_toolbar;
}

WebcamsDataSource *WebcamsSearchViewController::dataStorage() const
{
    return m_dataStorage;
}

WebcamsDataSource *WebcamsSearchViewController::currentDataSource() const
{
    return m_dataStorage;
}

QString WebcamsSearchViewController::searchText() const
{
    return m_searchBar ? m_searchBar->text() : QString();
}

void WebcamsSearchViewController::loadView()
{
    WebcamsTableViewController::loadView();
    QWidget *root = view();
    const QRect listArea(0, 0, root->width(), root->height() - kToolbarHeight);
    tableViewContainer()->setGeometry(listArea);
    blankView()->setGeometry(listArea);

    m_noResultView = new EGOGradientView(listArea, root);
    Autoresizing::setAutoresizingMask(m_noResultView, Autoresizing::FlexibleSize);
    m_noResultTitle = makeLabel(m_noResultView, QRect(20, 110, 280, 30), 20, true, QColor(77, 77, 77));
    m_noResultText = makeLabel(m_noResultView, QRect(30, 148, 260, 120), 15, false, QColor(115, 115, 115));
    m_noResultView->hide();

    m_mapSectionView = new QWidget(root);
    m_mapSectionView->setGeometry(listArea);
    Autoresizing::setAutoresizingMask(m_mapSectionView, Autoresizing::FlexibleSize);
    m_mapView = new MapView(Configuration::stringForKey(Configuration::kMapTileURLTemplate), m_mapSectionView);
    m_mapView->setGeometry(m_mapSectionView->rect());
    Autoresizing::setAutoresizingMask(m_mapView, Autoresizing::FlexibleSize);
    m_mapSectionView->hide();

    m_toolbar = new SFToolbar(root);
    m_toolbar->setGeometry(0, root->height() - kToolbarHeight, root->width(), kToolbarHeight);
    Autoresizing::setAutoresizingMask(m_toolbar, Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);

    // Over everything but the bar while the user chooses: the toolbar slides away meanwhile.
    m_searchLocationsView = new QWidget(root);
    m_searchLocationsView->setGeometry(root->rect());
    m_searchLocationsView->setAutoFillBackground(true);
    Autoresizing::setAutoresizingMask(m_searchLocationsView, Autoresizing::FlexibleSize);
    m_searchLocations = new TableView(TableView::StylePlain, m_searchLocationsView);
    m_searchLocations->setGeometry(0, 44, root->width(), root->height() - 44);
    Autoresizing::setAutoresizingMask(m_searchLocations, Autoresizing::FlexibleSize);
    m_searchLocations->setRowHeight(kSuggestionRowHeight);
    m_searchLocations->setTableDelegate(this);
    m_noPlacesNote = makeLabel(m_searchLocationsView, QRect(20, 70, root->width() - 40, 120), 15, false,
                               QColor(115, 115, 115));
    m_noPlacesNote->hide();
    m_searchLocationsView->hide();

    m_transparentView = new QWidget(root);
    m_transparentView->setGeometry(root->rect());
    Autoresizing::setAutoresizingMask(m_transparentView, Autoresizing::FlexibleSize);
    m_transparentView->hide();

    searchingActivity()->raise();
    searchingLabel()->raise();
    root->installEventFilter(this);
}

void WebcamsSearchViewController::viewDidLoad()
{
    m_searchModeActive = false;
    navigationItem()->setHidesBackButton(true);

    showDataSource(m_dataStorage);
    WebcamsTableView *table = tableView();
    table->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    m_searchLocations->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    m_searchLocations->setSeparatorColor(QColor::fromRgbF(0.81960785, 0.81960785, 0.81960785));
    m_searchLocations->setDataSource(m_suggestDataStorage);

    m_searchSegmentedControl = new SFSegmentedControl(
        {new ZRSegmentedLabel(Bundle::localizedString("SegmentSearchPlace"_tk)),
         new ZRSegmentedLabel(Bundle::localizedString("EditManualWebcamTitle"_tk))},
        m_searchLocationsView);
    m_searchSegmentedControl->setGeometry((m_searchLocationsView->width() - 267) / 2, 7, 267, 30);
    Autoresizing::setAutoresizingMask(m_searchSegmentedControl,
                                      Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    connect(m_searchSegmentedControl, &SFSegmentedControl::valueChanged, this,
            &WebcamsSearchViewController::toggleSearchSegment);
    m_searchSegmentedControl->setSelectedSegmentIndex(0);
    m_currentSearchType = SuggestionModePlaces;
    m_geoSearch.clear();
    m_countrySearch.clear();

    // Shows above the first suggestion while the list is pulled down.
    const int height = table->height();
    auto *stripes = new ImageView(Bundle::imageNamed(QStringLiteral("bg_stripes.png")), m_searchLocations->contentView());
    stripes->setGeometry(0, -height, 320, height);

    m_successfullSearchText = QStringLiteral("");
    searchingLabel()->setText(Bundle::localizedString("SearchActivity"_tk));
    showEmptySearchTexts();
    m_noResultTitle->setText(Bundle::localizedString("TitleEmptySearch"_tk));
    m_noResultText->setText(Bundle::localizedString("TextEmptySearch"_tk));

    m_map = new WebcamsSearchMap(m_mapView, m_dataStorage, mapScreen());

    auto *flexible = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this);
    auto *segmentItem = new BarButtonItem(m_sectionSegment, this);
    auto *flexibleEnd = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this);
    m_toolbar->setItems({flexible, segmentItem, flexibleEnd});
    m_toolbar->setToolbarImage(true);

    WebcamsTableViewController::viewDidLoad();
    m_noResultView->setColors(blankView()->colors());

    if (m_dataStorage->count() > 0 && !searchText().isEmpty() && !isTableShown())
        finishSearch(false, false, false);
}

void WebcamsSearchViewController::setTableShown(bool shown)
{
    tableViewContainer()->setVisible(shown);
}

bool WebcamsSearchViewController::isTableShown() const
{
    return const_cast<WebcamsSearchViewController *>(this)->tableViewContainer()->isVisibleTo(
        const_cast<WebcamsSearchViewController *>(this)->view());
}

void WebcamsSearchViewController::showSearching()
{
    searchingLabel()->show();
    searchingLabel()->raise();
    searchingActivity()->show();
    searchingActivity()->raise();
    searchingActivity()->startAnimating();
}

void WebcamsSearchViewController::hideSearching()
{
    searchingLabel()->hide();
    searchingActivity()->stopAnimating();
    searchingActivity()->hide();
}

void WebcamsSearchViewController::suggestionsToTop(bool suggestions)
{
    m_searchLocations->setScrollsToTop(suggestions);
    tableView()->setScrollsToTop(!suggestions);
}

void WebcamsSearchViewController::showEmptySearchTexts()
{
    setEmptyTexts("TitleEmptySearch"_tk, "TextEmptySearch"_tk);
}

// ---- Segments

void WebcamsSearchViewController::setCurrentSegment(int segment)
{
    m_currentSegment = segment;
    if (m_sectionSegment)
        m_sectionSegment->setSelectedSegmentIndex(segment);
}

void WebcamsSearchViewController::renderSegment(bool onlyIfEmpty)
{
    view();
    const bool empty = !onlyIfEmpty || m_dataStorage->count() == 0;
    blankView()->hide();
    setTableShown(false);
    m_transparentView->hide();
    m_noResultView->hide();
    m_mapSectionView->hide();
    suggestionsToTop(false);

    LocationsAppDelegate *delegate = appDelegate();
    if (delegate && delegate->isOnline() == 0) {
        m_searchLocationsView->hide();
        hideSearching();
        showOfflineState();
        return;
    }
    // Whatever an offline moment left in the blank view.
    showEmptySearchTexts();
    const bool choosing = m_searchLocationsView->isVisibleTo(view());
    if (isListSegment()) {
        WebcamsTableView *table = tableView();
        if (choosing) {
            setTableShown(true);
            table->reloadData();
            table->updateCaches();
        } else if (empty) {
            blankView()->show();
            blankView()->raise();
            loadMarkers();
        } else {
            setTableShown(true);
            if (const IndexPath selected = table->indexPathForSelectedRow(); selected.isValid())
                table->deselectRowAtIndexPath(selected, false);
            updateView(false);
        }
        return;
    }
    if (choosing)
        return;
    m_mapSectionView->show();
    if (empty) {
        loadMarkers();
        return;
    }
    if (m_mapAnnotationZoomRequired)
        zoomToFitMapAnnotations();
    updateAnnotationViews(Notification());
}

void WebcamsSearchViewController::toggleSegment()
{
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->setSearchSegmentIndex(m_currentSegment);
    if (isListSegment()) {
        delegate->logEvent(QStringLiteral("Search"));
    } else {
        delegate->logEvent(QStringLiteral("SearchMap"));
        updateAnnotationViews(Notification());
    }
    if (delegate->getCurrentTabIndex() == MainTabIndexSearch) {
        delegate->resetScrollTo();
        renderSegment(true);
    }
}

WebcamListRequest WebcamsSearchViewController::viewerRequest() const
{
    WebcamListRequest request;
    if (!m_countrySearch.isEmpty()) {
        request.type = WebcamListTypeCountry;
        request.queryString = m_countrySearch;
    } else if (!m_geoSearch.isEmpty()) {
        request.type = WebcamListTypeNearPlace;
        request.queryString = m_geoSearch;
    } else {
        request.type = WebcamListTypeSearch;
        request.queryString = searchText();
    }
    return request;
}

void WebcamsSearchViewController::switchToScrollView(int row)
{
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->switchToScrollImages(row, m_dataStorage);
    delegate->setFullscreenLoadWebcamsDictionary(viewerRequest());
}

void WebcamsSearchViewController::automaticallyLoadMore()
{
    // A map-area list is the map's: loading more would run an older text, place or country search.
    if (mapSearchMode())
        return;
    loadMoreAtTheEnd(m_dataStorage, [this] {
        if (!m_countrySearch.isEmpty())
            doCountrySearch({m_countrySearch, QStringLiteral(""), true});
        else if (!m_geoSearch.isEmpty())
            doNearbySearch({m_geoSearch, QStringLiteral(""), true});
        else
            doSearch({searchText(), QStringLiteral(""), true});
    });
}

// ---- Search commands

void WebcamsSearchViewController::doSearch(const QVariantList &command)
{
    runCommand(Command::Text, command);
}

void WebcamsSearchViewController::doNearbySearch(const QVariantList &command)
{
    runCommand(Command::Nearby, command);
}

void WebcamsSearchViewController::doCountrySearch(const QVariantList &command)
{
    runCommand(Command::Country, command);
}

void WebcamsSearchViewController::runCommand(Command kind, const QVariantList &command)
{
    view();
    if (kind == Command::Text) {
        m_countrySearch.clear();
        m_geoSearch.clear();
        m_map->setMapSearchMode(false);
    }
    if (command.isEmpty())
        return;
    m_map->setMapSearchMode(false);
    const QString query = command.value(0).toString();
    const std::optional<QString> display = displayOf(command);
    const bool loadMore = command.value(2).toBool();

    if (kind == Command::Text)
        removeMapPin();
    if (kind == Command::Nearby) {
        if (display && !(!searchText().isEmpty() && searchText() == query) && !display->isEmpty())
            m_searchBar->setText(*display);
    } else if (searchText().isEmpty() && display) {
        // An emptied bar (cancel) counts as untouched: a search left out of it would read as no
        // search to the map, which would then replace the results with its area's webcams.
        m_searchBar->setText(*display);
    }

    LocationsAppDelegate *delegate = appDelegate();
    if (delegate && delegate->isOnline() == 0) {
        m_mapSectionView->hide();
        setTableShown(false);
        m_noResultView->hide();
        // Nothing is being searched: the blank view says why, nothing turns behind it.
        hideSearching();
        showOfflineState();
        if (loadMore)
            m_dataStorage->setCurrentlyLoadingMore(false);
        return;
    }
    if (kind == Command::Text)
        collapseSearch();
    m_noResultTitle->setText(Bundle::localizedString("TitleNoResultsSearch"_tk));
    m_noResultText->setText(Bundle::localizedString("TextNoResultsSearch"_tk));

    int page = 1;
    if (loadMore && m_dataStorage->count() > 24) {
        if (delegate)
            delegate->resetScrollTo();
        page = m_dataStorage->count() / WebcamsTravelDataSource::kPageSize + 1;
    } else {
        if (delegate)
            delegate->setScrollTo(0);
        if (kind != Command::Text)
            removeMapPin();
        if (kind == Command::Nearby) {
            if (const auto position = SearchLocationElement::positionOfCoordinates(query))
                setMapPinAtLatitude(position->latitude, position->longitude);
        }
    }

    WebcamListRequest request;
    request.type = kind == Command::Text ? WebcamListTypeSearch
                   : kind == Command::Nearby ? WebcamListTypeNearPlace
                                             : WebcamListTypeCountry;
    request.queryString = query;
    request.page = page;
    m_dataStorage->setIgnoreListCount(false);
    m_dataStorage->loadWebcams(request);
    if (m_dataStorage->currentURL().isEmpty()) {
        // Nothing went out (an unusable country code or place): no answer will end the search.
        m_dataStorage->setCurrentlyLoadingMore(false);
        if (!loadMore) {
            m_dataStorage->cleanList();
            removeAnnotationsExceptPin();
        }
        finishSearch(loadMore, false, true);
        return;
    }
    finishSearch(loadMore, true, false);
}

void WebcamsSearchViewController::finishSearch(bool loadMore, bool invoked, bool allowAlert)
{
    view();
    if (!collapseSearch())
        return;
    if (invoked) {
        if (loadMore)
            return;
        if (isListSegment()) {
            m_mapSectionView->hide();
            setTableShown(false);
            blankView()->hide();
            m_noResultView->hide();
            showSearching();
        }
        removeAnnotationsExceptPin();
        m_dataStorage->cleanList();
        return;
    }

    m_mapAnnotationZoomRequired = isListSegment();
    hideSearching();
    if (!searchText().isEmpty())
        m_successfullSearchText = searchText();
    m_transparentView->hide();
    m_searchLocationsView->hide();
    suggestionsToTop(false);
    showEmptySearchTexts();

    const bool empty = m_dataStorage->count() == 0;
    const bool withText = !searchText().isEmpty();
    WebcamsTableView *table = tableView();
    if (empty && !withText) {
        if (isListSegment()) {
            blankView()->show();
            blankView()->raise();
            setTableShown(false);
            m_noResultView->hide();
        } else {
            m_mapSectionView->show();
        }
    } else if (empty) {
        if (isListSegment()) {
            m_noResultView->show();
            m_noResultView->raise();
            blankView()->hide();
            setTableShown(false);
        } else {
            m_mapSectionView->show();
            if (allowAlert)
                showNoResultAlert();
        }
    } else if (isListSegment()) {
        blankView()->hide();
        m_noResultView->hide();
        setTableShown(true);
        table->reloadData();
    } else {
        m_mapSectionView->show();
    }

    if (!empty && isListSegment()) {
        addNearbyMarkers(false);
        LocationsAppDelegate *delegate = appDelegate();
        if (delegate && delegate->getScrollTo() >= 0) {
            if (delegate->getScrollTo() < table->numberOfRowsInSection(0))
                table->scrollToRowAtIndexPath(IndexPath(delegate->getScrollTo(), 0), TableView::ScrollPositionTop, false);
            delegate->resetScrollTo();
        }
        table->updateCaches();
        table->showThumbnails();
    } else if (!empty) {
        addNearbyMarkers(!mapSearchMode());
        table->reloadData();
        if (!loadMore && table->numberOfSections() > 0 && table->numberOfRowsInSection(0) > 0)
            table->scrollToRowAtIndexPath(IndexPath(0, 0), TableView::ScrollPositionTop, false);
    } else if (withText) {
        removeAnnotationsExceptPin();
    } else if (m_mapView) {
        m_mapView->removeAnnotations(m_mapView->annotations());
    }
}

void WebcamsSearchViewController::showNoResultAlert()
{
    // What the list segment says of the same outcome; the blank view's texts are the general help.
    auto *alert = new AlertView(m_noResultTitle->text(), m_noResultText->text(), Bundle::localizedString("Ok"_tk), {}, this);
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
}

void WebcamsSearchViewController::loadSuccess(const Notification &notice)
{
    if (acceptListAnswer(notice) != m_dataStorage)
        return;
    finishSearch(false, false, true);
    updateLandscapePager();
}

void WebcamsSearchViewController::loadFailed(const QString &)
{
    m_dataStorage->setCurrentlyLoadingMore(false);
    finishSearch(false, false, true);
}

void WebcamsSearchViewController::wentOnline(int status)
{
    if (status == Reachability::NotReachable)
        return;
    const QString text = searchText();
    if (!m_countrySearch.isEmpty())
        doCountrySearch({m_countrySearch, text, true});
    else if (m_geoSearch.isEmpty() && !text.isEmpty())
        doSearch({text, text, true});
    else if (!m_geoSearch.isEmpty())
        doNearbySearch({m_geoSearch, text, true});
}

// ---- Search bar and suggestions

void WebcamsSearchViewController::layoutSearchBar(int width)
{
    m_searchBar->resize(width, 44);
    m_searchBarItem->setWidth(width);
}

void WebcamsSearchViewController::expandSearch()
{
    QWidget *root = view();
    navigationItem()->setLeftBarButtonItem(nullptr);
    navigationItem()->setBackBarButtonItem(nullptr);
    Animator::animate(m_toolbar, "pos", QPoint(m_toolbar->x(), root->height()), kExpandSeconds);
    layoutSearchBar(root->width() - 10);
    m_searchBar->becomeFirstResponder();
}

bool WebcamsSearchViewController::collapseSearch()
{
    if (m_searchModeActive)
        return false;
    m_searchBar->setShowsCancelButton(false);
    if (navigationItem()->leftBarButtonItem())
        return !m_searchBar->isFirstResponder();
    QWidget *root = view();
    Animator::animate(m_toolbar, "pos", QPoint(m_toolbar->x(), root->height() - kToolbarHeight), kExpandSeconds);
    layoutSearchBar(kNarrowSearchBarWidth);
    navigationItem()->setBackBarButtonItem(nullptr);
    navigationItem()->setLeftBarButtonItem(m_revealButton);
    m_searchBar->resignFirstResponder();
    return true;
}

void WebcamsSearchViewController::showSuggestions()
{
    m_mapSectionView->hide();
    setTableShown(false);
    blankView()->hide();
    m_noResultView->hide();
    m_searchLocationsView->show();
    m_searchLocationsView->raise();
    hideSearching();
    m_searchLocations->reloadData();
    updateNoPlacesNote();
    suggestionsToTop(true);
}

void WebcamsSearchViewController::updateNoPlacesNote()
{
    if (!m_noPlacesNote)
        return;
    // Without a word, an empty panel after Search looks as if nothing happened.
    const bool nothingFound = !m_placesSearchedFor.isEmpty() && m_placesSearchedFor == searchText()
                              && m_currentSearchType == SuggestionModePlaces
                              && model().getCount(WebcamListTypePlaceResults) == 0;
    if (nothingFound) {
        m_noPlacesNote->setText(Bundle::localizedString("TextNoPlaceFound"_tk).arg(m_placesSearchedFor));
        m_noPlacesNote->raise();
    }
    m_noPlacesNote->setVisible(nothingFound);
}

void WebcamsSearchViewController::scheduleSearchSuggestions(double seconds)
{
    DelayedCall::cancelPreviousPerformRequests(this, kSearchSuggestions);
    DelayedCall::perform(this, seconds, [this] { searchSuggestions(); }, kSearchSuggestions);
}

void WebcamsSearchViewController::startPlaceSearch(const QString &text, bool onlyWhileChoosing)
{
    m_suggestionOperationQueue->cancelAllOperations();
    QPointer<WebcamsSearchViewController> screen(this);
    m_suggestionOperationQueue->addOperation([screen, text, onlyWhileChoosing] {
        model().doLocationSearch(text, [screen, text, onlyWhileChoosing] {
            dispatchAsyncOnQueue(MainQueue::shared(), [screen, text, onlyWhileChoosing] {
                if (!screen)
                    return;
                screen->m_placesSearchedFor = text;
                if (!onlyWhileChoosing || screen->m_searchModeActive)
                    screen->showSuggestions();
            });
        });
    });
}

void WebcamsSearchViewController::searchSuggestions()
{
    if (!m_searchModeActive)
        return;
    const QString text = searchText();
    if (!text.isEmpty()) {
        startPlaceSearch(text, true);
        return;
    }
    m_placesSearchedFor.clear();
    model().setHistorySearchLocations(m_currentSearchSegment);
    showSuggestions();
}

void WebcamsSearchViewController::toggleSearchSegment()
{
    m_currentSearchSegment = m_searchSegmentedControl->selectedSegmentIndex();
    m_currentSearchType = m_currentSearchSegment != 0 ? SuggestionModeWebcams : SuggestionModePlaces;
    if (!searchText().isEmpty() && m_currentSearchType == SuggestionModePlaces)
        scheduleSearchSuggestions(kSuggestionDelay);
    else
        model().setHistorySearchLocations(m_currentSearchSegment);
    updateNoPlacesNote();
}

void WebcamsSearchViewController::searchBarTextDidBeginEditing(SearchBar *)
{
    m_searchModeActive = true;
    m_searchCancelPressed = false;
    m_searchBar->setShowsCancelButton(true);
    expandSearch();
    blankView()->hide();
    m_noResultView->hide();
    m_mapSectionView->hide();
    m_transparentView->hide();
    m_searchLocationsView->show();
    m_searchLocationsView->raise();
    suggestionsToTop(true);
    if (m_currentSearchType == SuggestionModeWebcams)
        model().setHistorySearchLocations(m_currentSearchSegment);
    else
        scheduleSearchSuggestions(kSuggestionDelay);
}

void WebcamsSearchViewController::textDidChange(SearchBar *, const QString &text)
{
    updateNoPlacesNote();
    if (text.isEmpty() || m_currentSearchType == SuggestionModeWebcams) {
        model().setHistorySearchLocations(m_currentSearchSegment);
        return;
    }
    if (m_blockSeachRequest) {
        m_blockSeachRequest = false;
        return;
    }
    scheduleSearchSuggestions(kSuggestionDelay);
}

void WebcamsSearchViewController::searchBarSearchButtonClicked(SearchBar *)
{
    m_searchModeActive = false;
    m_searchBar->resignFirstResponder();
    m_transparentView->hide();
    m_searchLocationsView->hide();
    const QString text = searchText();
    if (!text.isEmpty()) {
        m_mapSectionView->hide();
        setTableShown(false);
        blankView()->hide();
        m_noResultView->hide();
        showSearching();
        if (WebcamsTravelDataSource::isWebcamIdQuery(text)) {
            m_dataStorage->setIgnoreListCount(false);
            doSearch({text, text, false});
        } else if (m_currentSearchType == SuggestionModeWebcams) {
            auto entry = std::make_shared<SearchLocationElement>();
            entry->setName(text);
            entry->setCoordinates(QStringLiteral(""));
            entry->setCountry(QStringLiteral(""));
            entry->setTextSearch(SearchLocationElement::KindText);
            model().addSearchHistoryElement(entry);
            doSearch({text, text, false});
        } else {
            m_searchModeActive = true;
            scheduleSearchSuggestions(kSearchButtonSuggestionDelay);
        }
    } else {
        collapseSearch();
        loadMarkers();
        if (isListSegment()) {
            blankView()->show();
            blankView()->raise();
        } else {
            m_mapSectionView->show();
        }
        setTableShown(false);
        m_noResultView->hide();
    }
    suggestionsToTop(true);
}

void WebcamsSearchViewController::searchBarCancelButtonClicked(SearchBar *)
{
    m_searchCancelPressed = true;
    m_searchModeActive = false;
    m_blockSeachRequest = true;
    cancelEditing();
}

void WebcamsSearchViewController::cancelEditing()
{
    collapseSearch();
    // Choosing is over: a panel that Search in the places mode left standing would hide the segment.
    if (!m_searchModeActive)
        m_searchLocationsView->hide();
    if (m_dataStorage->count() > 0) {
        if (!searchText().isEmpty())
            m_searchBar->setText(m_successfullSearchText);
    } else {
        m_searchBar->setText(QStringLiteral(""));
    }
    m_searchBar->resignFirstResponder();
    renderSegment(true);
}

void WebcamsSearchViewController::touchesEnded()
{
    if (m_searchBar->isFirstResponder())
        cancelEditing();
}

bool WebcamsSearchViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view() && event->type() == QEvent::MouseButtonRelease)
        touchesEnded();
    return WebcamsTableViewController::eventFilter(watched, event);
}

void WebcamsSearchViewController::searchBarTextDidEndEditing(SearchBar *)
{
    if (!m_searchCancelPressed)
        return;
    m_searchBar->setShowsCancelButton(false);
    m_transparentView->hide();
    if (m_dataStorage->count() > 0) {
        setTableShown(isListSegment());
        m_mapSectionView->setVisible(!isListSegment());
        blankView()->hide();
    } else {
        collapseSearch();
        if (isListSegment()) {
            blankView()->show();
            blankView()->raise();
        } else {
            m_mapSectionView->show();
        }
        setTableShown(false);
    }
    m_noResultView->hide();
    m_searchLocationsView->hide();
    suggestionsToTop(false);
    if (searchText().isEmpty() && !mapSearchMode())
        removeEveryMarkerAndRecord();
}

void WebcamsSearchViewController::chooseSuggestion(int row)
{
    if (m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
    m_searchModeActive = false;
    m_searchLocations->deselectRowAtIndexPath(IndexPath(row, 0), false);
    if (row >= model().getCount(WebcamListTypePlaceResults))
        return;
    collapseSearch();
    m_mapSectionView->show();
    setTableShown(false);
    blankView()->hide();
    m_noResultView->hide();
    m_searchLocationsView->hide();
    showSearching();
    suggestionsToTop(true);

    const LocationsList::SearchEntry entry = model().getSearchElement(row);
    if (!entry)
        return;
    model().addSearchHistoryElement(entry);
    const QString name = entry->name();
    m_searchBar->setText(name);
    if (m_currentSearchType == SuggestionModeWebcams) {
        m_geoSearch.clear();
        m_countrySearch.clear();
        doSearch({name, name, false});
    } else if (!entry->countryCode().isEmpty()) {
        m_countrySearch = entry->countryCode();
        m_geoSearch.clear();
        doCountrySearch({entry->countryCode(), name, false});
    } else {
        m_geoSearch = entry->coordinates();
        m_countrySearch.clear();
        doNearbySearch({entry->coordinates(), name, false});
    }
}

QString WebcamsSearchViewController::positionTextOfCoordinates(const QString &coordinates)
{
    const auto position = SearchLocationElement::positionOfCoordinates(coordinates);
    if (!position)
        return QStringLiteral("0 0");
    // 'f' formatting writes the C locale whatever the user's is.
    return QString::number(position->latitude, 'f', 6) + QLatin1Char(' ') + QString::number(position->longitude, 'f', 6);
}

void WebcamsSearchViewController::accessoryButtonTapped(QAbstractButton *button)
{
    if (!button || !m_searchLocations)
        return;
    QWidget *content = m_searchLocations->contentView();
    const QPoint centre = content->mapFromGlobal(button->mapToGlobal(button->rect().center()));
    const IndexPath row = m_searchLocations->indexPathForRowAtPoint(centre);
    if (row.isValid())
        accessoryButtonTappedForRowWithIndexPath(m_searchLocations, row);
}

void WebcamsSearchViewController::accessoryButtonTappedForRowWithIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (LocationsAppDelegate *delegate = appDelegate()) {
        delegate->setAllowRotation(false);
        delegate->setTableListView(false);
    }
    if (table != m_searchLocations)
        return;
    const LocationsList::SearchEntry entry = model().getSearchElement(indexPath.row());
    if (!entry)
        return;
    ViewController *map = ProgramScreens::makePositionMap(positionTextOfCoordinates(entry->coordinates()), entry->name());
    NavigationController *navigation = navigationController();
    if (!map)
        return;
    if (!navigation) {
        delete map;
        return;
    }
    map->setParent(this);
    connect(map, &ViewController::closed, map, &QObject::deleteLater);
    map->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(map, true);
}

void WebcamsSearchViewController::searchString(const QString &text)
{
    view();
    m_transparentView->hide();
    m_searchLocationsView->hide();
    if (!text.isEmpty()) {
        m_mapSectionView->hide();
        setTableShown(false);
        blankView()->hide();
        m_noResultView->hide();
        showSearching();
        if (WebcamsTravelDataSource::isWebcamIdQuery(text)) {
            m_dataStorage->setIgnoreListCount(false);
            doSearch({text, text, false});
        } else {
            startPlaceSearch(text, false);
        }
    } else {
        collapseSearch();
        if (isListSegment()) {
            blankView()->show();
            blankView()->raise();
        } else {
            m_mapSectionView->show();
        }
        setTableShown(false);
        m_noResultView->hide();
    }
    suggestionsToTop(true);
}

// ---- Tables

qreal WebcamsSearchViewController::heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (table == m_searchLocations)
        return kSuggestionRowHeight;
    return WebcamsTableViewController::heightForRowAtIndexPath(table, indexPath);
}

void WebcamsSearchViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    m_map->setMapSearchMode(false);
    if (table == m_searchLocations) {
        chooseSuggestion(indexPath.row());
        return;
    }
    if (table == tableView())
        openWebcamRow(table, indexPath, m_dataStorage, viewerRequest());
}

void WebcamsSearchViewController::scrollViewWillBeginDragging(ScrollView *scrollView)
{
    if (scrollView == m_searchLocations && m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
}

void WebcamsSearchViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    if (scrollView != tableView())
        return;
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDragging(scrollView, willDecelerate);
}

void WebcamsSearchViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    if (scrollView != tableView())
        return;
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDecelerating(scrollView);
}

void WebcamsSearchViewController::scrollViewDidScrollToTop(ScrollView *scrollView)
{
    if (scrollView == tableView())
        WebcamsTableViewController::scrollViewDidScrollToTop(scrollView);
}

// ---- Map

WebcamsSearchMap::Screen WebcamsSearchViewController::mapScreen()
{
    WebcamsSearchMap::Screen screen;
    screen.object = this;
    screen.searchText = [this] { return searchText(); };
    screen.setSearchText = [this](const QString &text) { m_searchBar->setText(text); };
    screen.resultsChanged = [this] { tableView()->reloadData(); };
    screen.pinSearch = [this](const QString &position) {
        m_countrySearch.clear();
        m_geoSearch = position;
        doNearbySearch({position, position, false});
    };
    screen.openViewer = [this](int index) { switchToScrollView(index); };
    return screen;
}

void WebcamsSearchViewController::removeEveryMarkerAndRecord()
{
    if (m_map)
        m_map->removeEveryMarkerAndRecord();
}

int WebcamsSearchViewController::mapZoomLevel() const
{
    return m_map ? m_map->mapZoomLevel() : 0;
}

void WebcamsSearchViewController::addNearbyMarkers(bool zoom)
{
    if (m_map)
        m_map->addNearbyMarkers(zoom);
}

void WebcamsSearchViewController::zoomToFitMapAnnotations()
{
    if (m_map)
        m_map->zoomToFitMapAnnotations();
}

void WebcamsSearchViewController::removeAnnotationsExceptPin()
{
    if (m_map)
        m_map->removeAnnotationsExceptPin();
}

void WebcamsSearchViewController::removeMapPin()
{
    if (m_map)
        m_map->removeMapPin();
}

std::shared_ptr<MyAnnotation> WebcamsSearchViewController::mapPin() const
{
    return m_map ? m_map->mapPin() : nullptr;
}

void WebcamsSearchViewController::setMapPinAtLatitude(double latitude, double longitude)
{
    if (m_map)
        m_map->setMapPinAtLatitude(latitude, longitude);
}

void WebcamsSearchViewController::removeAnnotationsWithPinAndReload()
{
    if (m_map)
        m_map->removeAnnotationsWithPinAndReload();
}

void WebcamsSearchViewController::updateAnnotationViews(const Notification &notice)
{
    if (m_map)
        m_map->updateAnnotationViews(notice);
}

void WebcamsSearchViewController::loadMarkers()
{
    if (m_map)
        m_map->loadMarkers();
}

void WebcamsSearchViewController::invalidate()
{
    if (m_map)
        m_map->invalidate();
}

void WebcamsSearchViewController::searchMapArea()
{
    if (m_map)
        m_map->searchMapArea();
}

void WebcamsSearchViewController::handleLongPress(GestureRecognizer *recognizer)
{
    if (m_map)
        m_map->handleLongPress(recognizer);
}

void WebcamsSearchViewController::doPinSearch(const QString &text)
{
    if (m_map)
        m_map->doPinSearch(text);
}

void WebcamsSearchViewController::calloutTapAction()
{
    if (m_map)
        m_map->calloutTapAction();
}

std::shared_ptr<MyAnnotation> WebcamsSearchViewController::calloutAnnotation() const
{
    return m_map ? m_map->calloutAnnotation() : nullptr;
}

LongPressGestureRecognizer *WebcamsSearchViewController::longPressRecognizer() const
{
    return m_map ? m_map->longPressRecognizer() : nullptr;
}

bool WebcamsSearchViewController::mapSearchMode() const
{
    return m_map ? m_map->mapSearchMode() : true;
}

void WebcamsSearchViewController::mapViewWillStartLoadingMap(MapView *map)
{
    if (m_map)
        m_map->mapViewWillStartLoadingMap(map);
}

void WebcamsSearchViewController::mapViewDidFinishLoadingMap(MapView *map)
{
    if (m_map)
        m_map->mapViewDidFinishLoadingMap(map);
}

void WebcamsSearchViewController::mapViewDidFailLoadingMap(MapView *map, const QString &error)
{
    if (m_map)
        m_map->mapViewDidFailLoadingMap(map, error);
}

// ---- Lifecycle

void WebcamsSearchViewController::viewWillAppear(bool animated)
{
    if (LocationsAppDelegate *delegate = appDelegate()) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
    }
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       [this](int status) { wentOnline(status); });
    m_sectionSegment->sizeToFit();
    if (m_map)
        m_map->setSwitchToFullscreen(false);
    navigationItem()->setBackBarButtonItem(nullptr);
    m_searchSegmentedControl->setParent(m_searchLocationsView);
    m_searchSegmentedControl->show();
    m_searchSegmentedControl->setSelectedSegmentIndex(m_currentSearchType != 0 ? 1 : 0);
    m_blockSeachRequest = false;
    auto &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kSearchListAvailable);
    center.addObserver(this, kSearchListAvailable, [this](const Notification &) {
        m_searchLocations->reloadData();
        updateNoPlacesNote();
    });
    WebcamsTableViewController::viewWillAppear(animated);
}

void WebcamsSearchViewController::viewDidAppear(bool animated)
{
    WebcamsTableViewController::viewDidAppear(animated);
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->setAllowRotation(true);
    if (delegate->getCurrentTabIndex() != MainTabIndexSearch)
        return;
    if (!skipLogEvent())
        delegate->logEvent(isListSegment() ? QStringLiteral("Search") : QStringLiteral("SearchMap"));
    setSkipLogEvent(false);
    if (!isListSegment())
        updateAnnotationViews(Notification());
    m_searchBar->setUserInteractionEnabled(true);
    renderSegment(true);
    if (m_searchModeActive)
        expandSearch();
}

void WebcamsSearchViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = appDelegate())
        delegate->setTableListView(false);
    WebcamsTableViewController::viewWillDisappear(animated);
    disconnect(m_reachabilityConnection);
    rememberRowOnLeaving();
}

void WebcamsSearchViewController::viewDidDisappear(bool animated)
{
    NotificationCenter::defaultCenter().removeObserver(this, kSearchListAvailable);
    WebcamsTableViewController::viewDidDisappear(animated);
}

bool WebcamsSearchViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}
