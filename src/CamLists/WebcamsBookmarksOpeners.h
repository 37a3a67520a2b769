#pragma once

#include <QString>
#include <QStringList>

class WebcamsBookmarksViewController;

// The screens the bookmarks tab opens that come with later parts of the program: the collection
// picker, the editor of a user-defined webcam and the collection assigner. Until one is installed
// (setOpeners), each opens nothing.
class WebcamsBookmarksOpeners {
public:
    virtual ~WebcamsBookmarksOpeners() = default;

    // The picker of the bookmark filter; it calls updateBookmarksView when the filter changed.
    virtual void openCollectionPicker(WebcamsBookmarksViewController *) {}
    // The editor of a new user-defined webcam, starting with this image address (may be empty).
    virtual void openManualEditor(WebcamsBookmarksViewController *, const QString & /*address*/) {}
    // The assigner of these webcams (by id) to custom collections.
    virtual void openCollectionAssigner(WebcamsBookmarksViewController *, const QStringList & /*webcamIDs*/) {}
};
