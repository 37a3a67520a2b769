#pragma once

#include "EditManualViewController.h"

// The editor of a new user-defined webcam, optionally starting with an image address (the bookmarks
// screen's "+" and the program's address scheme). Done stores the webcam as a new bookmark.
class AddManualViewController : public EditManualViewController {
    Q_OBJECT

public:
    explicit AddManualViewController(QObject *parent = nullptr);

    // Prepares a new webcam, with the still address when one is given.
    void initLocation();
    void initLocation(const QString &address);

    void finishValidation(bool success) override;
    void viewWillAppear(bool animated) override;
    // Tells the delegate, 0.4 s after the new webcam was stored.
    void addManualCamDone();

protected:
    bool isAddScreen() const override { return true; }
};
