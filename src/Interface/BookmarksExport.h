#pragma once

#include <QString>

class ActionSheet;
class QObject;

// The ways the bookmarks screens export the bookmarks: by mail, as an import link on the clipboard,
// or as the exchange file that `dederu FILE` reads back; the last two work on a desktop without a
// mail program.
class BookmarksExport final {
public:
    BookmarksExport() = delete;

    enum class Way { None, Mail, CopyLink, SaveFile };

    // The sheet that offers the three ways.
    static ActionSheet *makeSheet(QObject *parent);
    // The way the sheet's button at `index` stands for; None for Cancel.
    static Way chosenWay(const ActionSheet &sheet, int index);

    // Mails, copies or saves as the way says. All bookmarks travel with the custom collections;
    // otherwise what the filter shows. An alert (belonging to `presenter`) says what went wrong.
    static void run(Way way, QObject *presenter, bool all);

    // The import link onto the clipboard; false when there are no bookmarks.
    static bool copyLink(bool all);
    // The exchange JSON into the file; empty, or why it could not be written.
    static QString writeFile(const QString &path, bool all);
    // Where the save dialog starts: Bookmarks.json in the home folder.
    static QString suggestedPath();
};
