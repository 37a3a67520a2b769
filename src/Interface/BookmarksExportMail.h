#pragma once

class QObject;

// Mails the bookmarks out, as the phone list and the tablet grid both offer it, and tells the person
// in an alert when nothing could carry the mail.
class BookmarksExportMail final {
public:
    BookmarksExportMail() = delete;

    // All bookmarks travel with the custom collections; otherwise the mail holds what the filter
    // shows. Whether there was a mail to hand on; the alert belongs to `presenter`.
    static bool send(QObject *presenter, bool all);
};
