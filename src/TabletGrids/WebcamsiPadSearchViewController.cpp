#include "WebcamsiPadSearchViewController.h"

#include "Foundation/DispatchQueue.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/NavigationController.h"
#include "WebcamsiPadSearchMapSection.h"

WebcamsiPadSearchViewController::WebcamsiPadSearchViewController(QObject *parent)
    : WebcamsiPadGridViewController(parent)
{
    m_dataStorage = new WebcamsTravelDataSource(this);
    m_mapSection = new WebcamsiPadSearchMapSection(this);
}

WebcamsiPadSearchViewController::~WebcamsiPadSearchViewController() = default;

void WebcamsiPadSearchViewController::doSearch(const QVariantList &command) { runCommand(Command::Text, command); }
void WebcamsiPadSearchViewController::doNearbySearch(const QVariantList &command) { runCommand(Command::Nearby, command); }
void WebcamsiPadSearchViewController::doCountrySearch(const QVariantList &command) { runCommand(Command::Country, command); }
void WebcamsiPadSearchViewController::finishSearch(bool, bool, bool) {}
void WebcamsiPadSearchViewController::searchString(const QString &) {}
void WebcamsiPadSearchViewController::switchToScrollView(int) {}
WebcamListRequest WebcamsiPadSearchViewController::viewerRequest() const { return {}; }
QString WebcamsiPadSearchViewController::searchText() const { return m_searchBar ? m_searchBar->text() : QString(); }
WebcamsDataSource *WebcamsiPadSearchViewController::currentDataSource() const { return m_dataStorage; }
void WebcamsiPadSearchViewController::setCurrentSegment(int segment) { m_currentSegment = segment; }
void WebcamsiPadSearchViewController::renderSegment(bool) {}
void WebcamsiPadSearchViewController::toggleSegment() {}
WebcamsiPadSearchMapSection *WebcamsiPadSearchViewController::mapSection() { return m_mapSection; }
QWidget *WebcamsiPadSearchViewController::mapSectionView() { view(); return m_mapSection->view(); }
TableView *WebcamsiPadSearchViewController::searchLocations() { view(); return m_searchLocations; }
void WebcamsiPadSearchViewController::toggleSearchSegment() {}
void WebcamsiPadSearchViewController::searchSuggestions() {}
void WebcamsiPadSearchViewController::delayedLoadHistorySearchLocations() {}
void WebcamsiPadSearchViewController::updateSearchResults(const Notification &) {}
void WebcamsiPadSearchViewController::cancelEditing() {}
void WebcamsiPadSearchViewController::updateSearchCell() {}
void WebcamsiPadSearchViewController::processLoadMore(WebcamiPadLoadMoreCell *) {}
void WebcamsiPadSearchViewController::didSelectItemAtIndex(GridView *, int) {}
void WebcamsiPadSearchViewController::viewWillAppear(bool animated) { WebcamsiPadGridViewController::viewWillAppear(animated); }
void WebcamsiPadSearchViewController::viewDidAppear(bool animated) { WebcamsiPadGridViewController::viewDidAppear(animated); }
void WebcamsiPadSearchViewController::viewWillDisappear(bool animated) { WebcamsiPadGridViewController::viewWillDisappear(animated); }
void WebcamsiPadSearchViewController::viewDidDisappear(bool animated) { WebcamsiPadGridViewController::viewDidDisappear(animated); }
void WebcamsiPadSearchViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    WebcamsiPadGridViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}
void WebcamsiPadSearchViewController::searchBarTextDidBeginEditing(SearchBar *) {}
void WebcamsiPadSearchViewController::textDidChange(SearchBar *, const QString &) {}
void WebcamsiPadSearchViewController::searchBarTextDidEndEditing(SearchBar *) {}
void WebcamsiPadSearchViewController::searchBarSearchButtonClicked(SearchBar *) {}
void WebcamsiPadSearchViewController::searchBarCancelButtonClicked(SearchBar *) {}
void WebcamsiPadSearchViewController::didSelectRowAtIndexPath(TableView *, const IndexPath &) {}
void WebcamsiPadSearchViewController::accessoryButtonTappedForRowWithIndexPath(TableView *, const IndexPath &) {}
void WebcamsiPadSearchViewController::accessoryButtonTapped(QAbstractButton *) {}
void WebcamsiPadSearchViewController::popoverControllerDidDismissPopover(Popover *) {}
void WebcamsiPadSearchViewController::scrollViewDidScroll(ScrollView *s) { WebcamsiPadGridViewController::scrollViewDidScroll(s); }
void WebcamsiPadSearchViewController::scrollViewDidScrollToTop(ScrollView *s) { WebcamsiPadGridViewController::scrollViewDidScrollToTop(s); }
void WebcamsiPadSearchViewController::scrollViewDidEndDragging(ScrollView *s, bool d) { WebcamsiPadGridViewController::scrollViewDidEndDragging(s, d); }
void WebcamsiPadSearchViewController::scrollViewDidEndDecelerating(ScrollView *s) { WebcamsiPadGridViewController::scrollViewDidEndDecelerating(s); }
void WebcamsiPadSearchViewController::loadView()
{
    WebcamsiPadGridViewController::loadView();
    m_mapSection->makeView(view(), view()->rect());
}
void WebcamsiPadSearchViewController::viewDidLoad() { WebcamsiPadGridViewController::viewDidLoad(); m_mapSection->viewDidLoad(); }
void WebcamsiPadSearchViewController::loadSuccess(const Notification &) {}
void WebcamsiPadSearchViewController::loadFailed(const QString &) {}
void WebcamsiPadSearchViewController::scrollToFullscreenIndex() {}
void WebcamsiPadSearchViewController::updateAnnotationViews(const Notification &notice) { m_mapSection->updateAnnotationViews(notice); }
void WebcamsiPadSearchViewController::runCommand(Command, const QVariantList &) {}
void WebcamsiPadSearchViewController::wentOnline(int) {}
void WebcamsiPadSearchViewController::dismissPopover(bool) {}
void WebcamsiPadSearchViewController::makeLocationsViewController() {}
void WebcamsiPadSearchViewController::setGridShown(bool) {}
void WebcamsiPadSearchViewController::showNoResultAlert() {}
void WebcamsiPadSearchViewController::repeatSearch(const QString &, bool) {}
bool WebcamsiPadSearchViewController::isSuggestionTable(ScrollView *) const { return false; }
