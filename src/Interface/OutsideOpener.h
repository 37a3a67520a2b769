#pragma once

#include <QUrl>

class QObject;

// Opens an address outside the program, with the desktop's browser or map program, and tells the
// person in an alert why when that fails, as the mail paths do.
class OutsideOpener final {
public:
    OutsideOpener() = delete;

    // `screen` owns the alert; nothing is said once it is gone.
    static void open(const QUrl &url, QObject *screen);
};
