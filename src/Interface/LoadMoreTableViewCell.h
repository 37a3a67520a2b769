#pragma once

#include "DataModel/LoadMoreTile.h"
#include "UI/TableViewCell.h"

class ActivityIndicatorView;
class QLabel;

// The last row of a directory list while more webcams can be loaded: it offers to load more, or
// shows with a spinner that more or the first part is loading. Everything is hidden until the data
// source or the screen picks one of the three looks.
class LoadMoreTableViewCell : public TableViewCell, public LoadMoreTile {
    Q_OBJECT

public:
    explicit LoadMoreTableViewCell(QWidget *parent = nullptr);
    ~LoadMoreTableViewCell() override;

    // Selectable, "LoadingMore" without a spinner.
    void showLoadMore() override;
    // Not selectable, "LoadingMore" with the spinner.
    void showLoadingMore() override;
    // Not selectable, "LoadingInitial" with the spinner.
    void showLoading();

    QLabel *loadingText() const { return m_loadingText; }
    QLabel *loadingMoreText() const { return m_loadingMoreText; }
    ActivityIndicatorView *loadingIndicator() const { return m_loadingIndicator; }
    QLabel *loadMoreButtonText() const { return m_loadMoreButtonText; }

protected:
    void layoutSubviews() override;

private:
    void showSpinner(bool shown);

    QLabel *m_loadingText = nullptr;
    QLabel *m_loadingMoreText = nullptr;
    ActivityIndicatorView *m_loadingIndicator = nullptr;
    QLabel *m_loadMoreButtonText = nullptr;
};
