#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class AlertView;
class BookmarkImport;
class LocationsAppDelegate;

// What the program's links do: a link before the model is loaded waits for it; a search or an
// address goes to the screen of this device; an import is asked about first and applied on yes.
// The state (waiting links, the open question) stays with the delegate, which forwards to this.
class LinkActions final {
public:
    explicit LinkActions(LocationsAppDelegate &delegate);

    bool openURL(const QUrl &url);
    void searchString(const QString &text);
    void addURL(const QString &address);
    bool openImportFile(const QByteArray &bytes);
    void importBookmarks(const QByteArray &text);
    void startImportFromEmail();

private:
    void askAboutImport(const BookmarkImport &read);
    // The message about an import still shown goes, unanswered.
    void closeImportAlert();
    // One message about an import over the window; it replaces one still shown.
    AlertView *showImportAlert(const QString &title, const QString &message, const QString &cancel,
                               const QStringList &others);

    LocationsAppDelegate &m_delegate;
};
