#pragma once

// The last tile of a tablet grid, or the last row of a phone list, while more webcams can be loaded.
class LoadMoreTile {
public:
    static constexpr const char *kReuseIdentifier = "LoadMoreTableViewCell";

    virtual ~LoadMoreTile() = default;

    // Selectable, titled "LoadingMore".
    virtual void showLoadMore() = 0;
    // Not selectable while the next page is loading, titled "LoadingMore".
    virtual void showLoadingMore() = 0;
};
