#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class ViewController;

// The screens the tablet bookmarks grid shows that come with later parts of the program: the
// collection picker and the collection assigner, which stand in the grid's popover, and the editor of
// a user-defined webcam, which the grid presents modally. Each maker hands back a new screen the
// grid owns from then on, or none (then the grid opens nothing). The anchor is the pressed bar
// item's rectangle in the window, where the popover will point.
class WebcamsiPadBookmarksOpeners {
public:
    virtual ~WebcamsiPadBookmarksOpeners() = default;

    // The picker of the bookmark filter; it calls the grid's updateBookmarksView when the filter
    // changed.
    virtual ViewController *openCollectionPicker(ViewController * /*grid*/, const QRect & /*anchor*/) { return nullptr; }
    // The assigner of these webcams (by id, in grid order) to custom collections.
    virtual ViewController *openCollectionAssigner(ViewController * /*grid*/, const QRect & /*anchor*/,
                                                   const QStringList & /*webcamIDs*/)
    {
        return nullptr;
    }
    // The editor of a new user-defined webcam, starting with this image address (may be empty); it
    // calls the grid's addManualCamDone once the webcam is stored.
    virtual ViewController *openManualEditor(ViewController * /*grid*/, const QString & /*address*/) { return nullptr; }
};
