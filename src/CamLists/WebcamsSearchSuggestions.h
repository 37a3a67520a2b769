#pragma once

#include <QString>

class IndexPath;
class QAbstractButton;
class SearchBar;
class TableView;
class WebcamsSearchViewController;

// The phone search screen's search bar and its suggestion panel: widening and narrowing the bar,
// the places found for the typed text (asked a moment after the last change) and the history of
// searches, and what choosing one of them searches.
class WebcamsSearchSuggestions final {
public:
    explicit WebcamsSearchSuggestions(WebcamsSearchViewController &screen)
        : m_screen(screen)
    {}

    static QString positionTextOfCoordinates(const QString &coordinates);

    void expandSearch();
    bool collapseSearch();
    void cancelEditing();
    void searchSuggestions();
    void toggleSearchSegment();
    void searchString(const QString &text);
    void searchBarTextDidBeginEditing(SearchBar *bar);
    void textDidChange(SearchBar *bar, const QString &text);
    void searchBarTextDidEndEditing(SearchBar *bar);
    void searchBarSearchButtonClicked(SearchBar *bar);
    void searchBarCancelButtonClicked(SearchBar *bar);
    void accessoryButtonTapped(QAbstractButton *button);
    void accessoryButtonTappedForRowWithIndexPath(TableView *table, const IndexPath &indexPath);
    void chooseSuggestion(int row);
    // The suggestion panel says so when the place search for the bar's text found nothing.
    void updateNoPlacesNote();
    static QString noPlacesText(const QString &searchedFor);

private:
    void layoutSearchBar(int width);
    // The suggestion panel in front of everything, its list reloaded.
    void showSuggestions();
    void scheduleSearchSuggestions(double seconds);
    // Place searches for the text on the suggestion queue; the completion shows the suggestions
    // (only while the user still chooses, unless forced).
    void startPlaceSearch(const QString &text, bool onlyWhileChoosing);

    WebcamsSearchViewController &m_screen;
};
