#pragma once

// What the collection picker tells the bookmarks screen that opened it.
class CollectionsViewControllerDelegate {
public:
    virtual ~CollectionsViewControllerDelegate() = default;

    // A bookmark filter was chosen (also the one already in force): the list shows it now.
    virtual void updateBookmarksView() = 0;
    // The phone picker is being closed with Done.
    virtual void dismissingModalView() {}
};
