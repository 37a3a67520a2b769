/*
 * Takes in links, searches, addresses and import files and runs the bookmark import from reading
 * to saving. Links and files that come before start-up maintenance is done are queued on the
 * delegate; later ones go to its launch services. An import goes from importBookmarks through
 * askAboutImport to startImportFromEmail, with the read result parked in the delegate's
 * m_pendingImport between question and answer. Objects of this class hold a reference to the
 * delegate and no state of their own, so the callbacks capture a QPointer to the delegate instead
 * of this and build a new LinkActions where they need one.
 */
#include "App/LinkActions.h"

#include <memory>

#include <QPointer>
#include <QStringList>

#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "App/ScreenMessages.h"
#include "DataModel/BookmarkImport.h"
#include "Foundation/Bundle.h"
#include "UI/AlertView.h"
#include "UI/Device.h"

LinkActions::LinkActions(LocationsAppDelegate &delegate) : m_delegate(delegate) {}

bool LinkActions::openURL(const QUrl &url)
{
    // One test for a link before and after start-up, so that a link refused at a first start is
    // refused when a later start hands it over.
    if (!url.isValid() || !m_delegate.m_launchServices->handlesLink(url))
        return false;
    // True means accepted, not opened: a queued link may still fail when it is opened later.
    if (!m_delegate.m_startupMaintenanceDoneExecuted) {
        m_delegate.m_waitingLinks.append(url);
        return true;
    }
    return m_delegate.m_launchServices->openLink(url);
}

bool LinkActions::openImportFile(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    if (!m_delegate.m_startupMaintenanceDoneExecuted) {
        m_delegate.m_waitingImportFiles.append(bytes);
        return true;
    }
    return m_delegate.m_launchServices->openImport(bytes);
}

void LinkActions::searchString(const QString &text)
{
    ViewController *screen = Device::currentDevice().isPad() ? m_delegate.m_searchiPadViewController.data()
                                                             : m_delegate.m_searchViewController.data();
    // The method is named by a string, so the compiler does not notice when a screen renames it.
    ScreenMessages::sendText(screen, "searchString", text);
}

void LinkActions::addURL(const QString &address)
{
    ScreenMessages::sendText(m_delegate.bookmarksScreen(), "manualAddURL", address);
}

void LinkActions::importBookmarks(const QByteArray &text)
{
    if (text.isEmpty())
        return;
    // The stored text also marks the latest request: if text A is still being read when B arrives,
    // A's result no longer matches and is dropped.
    m_delegate.m_importBookmarksJSON = text;
    // Only the latest import can be answered, also while its question waits for the keychain.
    m_delegate.m_pendingImport.reset();
    closeImportAlert();
    QPointer<LocationsAppDelegate> self(&m_delegate);
    BookmarkImport::readThen(text, &m_delegate, [self, text](BookmarkImport read) {
        if (self && self->m_importBookmarksJSON == text)
            LinkActions(*self).askAboutImport(read);
    });
}

void LinkActions::askAboutImport(const BookmarkImport &read)
{
    // Shared by the delegate and the alert's click handler, whose pointer comparison then tells
    // whether this question is still the open one.
    auto import = std::make_shared<const BookmarkImport>(read);
    switch (import->reading()) {
    case BookmarkImport::Reading::NotReadable:
        m_delegate.m_pendingImport.reset();
        showImportAlert(Bundle::localizedString("ImportEmailTitle"_tk), Bundle::localizedString("ImportNotReadable"_tk),
                        Bundle::localizedString("OK"_tk), {});
        return;
    case BookmarkImport::Reading::NothingNew:
        m_delegate.m_pendingImport.reset();
        showImportAlert(Bundle::localizedString("ImportNothingTitle"_tk),
                        (QStringList{Bundle::localizedString("ImportNothingNew"_tk)} + import->summaryLines())
                            .join(QLatin1Char('\n')),
                        Bundle::localizedString("OK"_tk), {});
        return;
    case BookmarkImport::Reading::Importable:
        break;
    }
    m_delegate.m_pendingImport = import;
    // The empty entry leaves a blank line between the question and the summary.
    const QString message = (QStringList{Bundle::localizedString("ImportEmailQuestion"_tk), QString()}
                             + import->summaryLines())
                                .join(QLatin1Char('\n'));
    AlertView *alert = showImportAlert(Bundle::localizedString("ImportEmailTitle"_tk), message,
                                       Bundle::localizedString("No"_tk), {Bundle::localizedString("Yes"_tk)});
    alert->setTag(LocationsAppDelegate::kImportQuestionTag);
    QPointer<LocationsAppDelegate> self(&m_delegate);
    QObject::connect(alert, &AlertView::clickedButtonAtIndex, &m_delegate, [self, alert, import](int index) {
        // A newer import replaces m_pendingImport, so a late yes to the older question does
        // nothing.
        if (!self || index == alert->cancelButtonIndex() || self->m_pendingImport != import)
            return;
        self->startImportFromEmail();
    });
}

void LinkActions::startImportFromEmail()
{
    // Can be called without a question, so there may be nothing to apply.
    if (!m_delegate.m_pendingImport)
        return;
    QPointer<LocationsAppDelegate> target(&m_delegate);
    const auto saved = [target](bool written) {
        // Not lost without a word: the person hears that the file kept its old list.
        if (written || !target)
            return;
        LinkActions(*target).showImportAlert(Bundle::localizedString("ImportSaveFailedTitle"_tk),
                                             Bundle::localizedString("ImportSaveFailed"_tk),
                                             Bundle::localizedString("OK"_tk), {});
    };
    // Busy keeps m_pendingImport, so that trying again applies the same import; other outcomes go
    // on to clear it, which keeps a second call from applying it twice.
    if (m_delegate.m_pendingImport->apply(saved) == BookmarkImport::Outcome::Busy) {
        AlertView *alert = showImportAlert(Bundle::localizedString("ImportBusyTitle"_tk),
                                           Bundle::localizedString("ImportBusy"_tk), Bundle::localizedString("Cancel"_tk),
                                           {Bundle::localizedString("TryAgain"_tk)});
        QPointer<LocationsAppDelegate> self(&m_delegate);
        QObject::connect(alert, &AlertView::clickedButtonAtIndex, &m_delegate,
                [self, alert, import = m_delegate.m_pendingImport](int index) {
                    if (self && index != alert->cancelButtonIndex() && self->m_pendingImport == import)
                        self->startImportFromEmail();
                });
        return;
    }
    m_delegate.m_pendingImport.reset();
    m_delegate.setBookmarkAdded();
    m_delegate.refreshBookmarks();
}

void LinkActions::closeImportAlert()
{
    // Closed under the cancel index, on which the click handlers here do nothing.
    if (m_delegate.m_importAlert && m_delegate.m_importAlert->isVisible())
        m_delegate.m_importAlert->dismissWithClickedButtonIndex(m_delegate.m_importAlert->cancelButtonIndex(), false);
}

AlertView *LinkActions::showImportAlert(const QString &title, const QString &message, const QString &cancel,
                                        const QStringList &others)
{
    closeImportAlert();
    // Ours until it went away, so that one still shown at the end goes with the delegate.
    auto *alert = new AlertView(title, message, cancel, others, &m_delegate);
    QObject::connect(alert, &AlertView::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    m_delegate.m_importAlert = alert;
    // The caller connects to the click signal after this returns, so show() must not wait for the
    // answer; deleteLater keeps the alert alive until the handlers of its dismissal have run.
    alert->show();
    return alert;
}
