/*
 * Runs the compose screen from the typed text to the published photo post. sendMessage puts up the
 * progress box and, after a short delay, sendFBMessage builds an FBFeedPost and publishes it with
 * this controller as its delegate. The post then reports back through finishedPublishingPost,
 * failedToPublishPost or cancelLogin, which clear m_post and take the box down. m_post is the
 * guard of the whole flow: while it is set, no second post is made. initLocation has to run before
 * the table asks for its cell, because the cell and the post both read m_webcam.
 */
#include "ComposeFBController.h"

#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "Settings/ComposeTableViewCell.h"
#include "Settings/FBFeedPost.h"
#include "Settings/FBRequestWrapper.h"
#include "UI/AlertView.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/Keyboard.h"
#include "UI/TextField.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

namespace {

LocationsAppDelegate *app()
{
    return LocationsAppDelegate::sharedDelegate();
}

void removeHUD()
{
    if (LocationsAppDelegate *delegate = app())
        delegate->removeHUD();
}

} // namespace

ComposeFBController::ComposeFBController(QObject *parent) : ZRViewController(parent) {}

// Both the box and the notification center hold callbacks that capture this, so they are cut
// before the object goes. The post is not deleted here: it belongs to FBRequestWrapper and ends by
// itself.
ComposeFBController::~ComposeFBController()
{
    dropCancelOnHUD();
    NotificationCenter::defaultCenter().removeObserver(this);
    delete m_errorAlert.data();
}

void ComposeFBController::initLocation(const std::shared_ptr<WebcamElement> &webcam, QObject *delegate, bool modal)
{
    m_webcam = webcam;
    m_delegate = delegate;
    m_modal = modal;
    // Without a message view the sending methods do nothing, so the screen cannot send until
    // cellForRowAtIndexPath has served a cell for the new webcam.
    m_messageView = nullptr;
}

void ComposeFBController::loadView()
{
    auto *table = new TableView(TableView::StylePlain);
    table->resize(320, 416);
    table->setDataSource(this);
    table->setTableDelegate(this);
    m_tableView = table;
    setView(table);
}

void ComposeFBController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    auto *cancel = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ButtonMapsNearbyCancel"_tk),
                                                     ZRButtonStyleRegular, this, [this] { dismissComposeController(); });
    // Qt's parent ownership ties the item to this controller, which deletes it at its own end.
    cancel->setParent(this);
    navigationItem()->setLeftBarButtonItem(cancel);
    auto *send = new BarButtonItem(Bundle::localizedString("TwitterSend"_tk), BarButtonItem::Style::Done, this,
                                   [this] { sendMessage(); }, this);
    navigationItem()->setRightBarButtonItem(send);
    setNavigationBarTitle(QStringLiteral("Facebook"));
}

void ComposeFBController::viewWillAppear(bool animated)
{
    ZRViewController::viewWillAppear(animated);
    // FBRequestWrapper posts this after a successful login. Observing only between appearing and
    // disappearing keeps a compose screen that is not shown from reacting to a login.
    NotificationCenter::defaultCenter().addObserver(this, FBRequestWrapper::kFacebookNotification,
                                                    [this](const auto &) { sendFBMessage(); });
}

void ComposeFBController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    // The cell asked for the cursor before it was on screen, where no widget takes it.
    if (m_messageView)
        m_messageView->becomeFirstResponder();
    if (LocationsAppDelegate *delegate = app())
        delegate->logEvent(QStringLiteral("Facebook"));
}

void ComposeFBController::viewWillDisappear(bool animated)
{
    ZRViewController::viewWillDisappear(animated);
    // Esc, back or a dismissal: the box and a login waiting for the browser go with the screen.
    endSending();
}

void ComposeFBController::viewDidDisappear(bool animated)
{
    ZRViewController::viewDidDisappear(animated);
    // The second call catches a send that began after viewWillDisappear, such as the delayed one
    // from sendMessage. It has to come before resetDelegate: abandonLogin cancels the client's
    // login only while the post is still the client's login delegate.
    endSending();
    FBRequestWrapper::defaultManager()->resetDelegate();
    NotificationCenter::defaultCenter().removeObserver(this, FBRequestWrapper::kFacebookNotification);
}

// A pad keeps 178 in every orientation. On a phone, orientations 3 and 4 give 104 and the others
// 178; without an app delegate the orientation counts as 1, which gives 178 too.
qreal ComposeFBController::cellHeight() const
{
    if (Device::currentDevice().isPad())
        return kRowHeight;
    const int orientation = app() ? app()->appOrientation() : 1;
    return orientation == 3 || orientation == 4 ? kPhoneLandscapeRowHeight : kRowHeight;
}

ComposeTableViewCell *ComposeFBController::composeCell() const
{
    return m_tableView ? qobject_cast<ComposeTableViewCell *>(m_tableView->cellForRowAtIndexPath(IndexPath(0, 0)))
                       : nullptr;
}

TableViewCell *ComposeFBController::cellForRowAtIndexPath(TableView *table, const IndexPath &)
{
    auto *cell = qobject_cast<ComposeTableViewCell *>(
        table->dequeueReusableCellWithIdentifier(QString::fromLatin1(ComposeTableViewCell::kReuseIdentifier)));
    if (!cell)
        cell = new ComposeTableViewCell;
    cell->setAccessoryType(TableViewCell::AccessoryNone);
    cell->setSelectionStyle(TableViewCell::SelectionStyleNone);
    cell->setWebcam(m_webcam);
    // A missing webcam leaves the thumbnail empty, and sendFBMessage later answers it with the
    // error alert.
    const QImage image = m_webcam ? m_webcam->getWebcamImage() : QImage();
    cell->thumbnail()->setPixmap(QPixmap::fromImage(image));
    cell->setupCell(0);
    // Taken anew with each cell served, because sending, focus and endEditing reach the text only
    // through this pointer.
    m_messageView = cell->messageView();
    return cell;
}

void ComposeFBController::didSelectRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    if (indexPath.row() == 0 && m_messageView)
        m_messageView->becomeFirstResponder();
}

void ComposeFBController::endEditing()
{
    if (m_messageView)
        m_messageView->resignFirstResponder();
    if (view())
        Keyboard::shared().endEditing(view(), true);
}

// Checks the text, shows the box and leaves the publishing to sendFBMessage. An empty text or a
// cell not yet built makes the button do nothing.
void ComposeFBController::sendMessage()
{
    if (!m_messageView || m_messageView->text().isEmpty())
        return;
    endEditing();
    if (LocationsAppDelegate *delegate = app())
        delegate->showHUD(Bundle::localizedString("TwitterSending"_tk), true);
    // Going back to the event loop for a tenth of a second lets the box be painted before the
    // image is fetched and the post starts. A second press in that time schedules another call,
    // which m_post stops while the first post is under way.
    DelayedCall::perform(this, 0.1, [this] { sendFBMessage(); });
}

// Reached from the delayed call and from the login notification. With a post already held it makes
// no new one and at most changes the box.
void ComposeFBController::sendFBMessage()
{
    // One send makes one post: the end of a login this post waits for sends it itself.
    if (m_post) {
        // Once the post no longer waits, the login is over and the request is out, so the box must
        // stop offering to cancel.
        if (!m_post->isWaitingForLogin())
            showSendingAgain();
        return;
    }
    if (!m_messageView)
        return;
    endEditing();
    // The image is asked for again at sending time and not taken from the thumbnail, so the post
    // carries what the webcam holds now.
    const QImage image = m_webcam ? m_webcam->getWebcamImage() : QImage();
    if (image.isNull()) {
        showErrorMessage();
        return;
    }
    FBFeedPost *post = FBFeedPost::initWithPhoto(image, m_messageView->text());
    // Set before publishing, because publishing can call back before it returns. A cancelLogin in
    // that time clears m_post, and assigning it afterwards would bring an ended post back.
    m_post = post;
    post->publishPostWithDelegate(this);
    // m_post is tested again because the publishing above may already have ended it.
    if (m_post && m_post->isWaitingForLogin())
        offerCancelOnHUD();
}

void ComposeFBController::offerCancelOnHUD()
{
    LocationsAppDelegate *delegate = app();
    if (!delegate)
        return;
    // Shown anew: a box already up keeps the one-line layout it was shown with.
    delegate->removeHUD();
    delegate->showHUD(Bundle::localizedString("SocialLoginWaiting"_tk), false);
    delegate->mayHideHUD();
    // Drops the connection of an earlier box first, so that one click never reaches two handlers.
    dropCancelOnHUD();
    if (SPTwitterStatusActivityIndicatorWindow *hud = delegate->hudView()) {
        // The click only abandons the login. The box and m_post are cleared when the post answers
        // with cancelLogin, and a click that comes after the request went out changes nothing,
        // since abandonLogin checks that the post still waits.
        m_hudCancel = connect(hud->activityIndicatorView(), &SPTwitterStatusActivityIndicatorView::hideRequested, this,
                              [this] {
                                  if (m_post)
                                      m_post->abandonLogin();
                              });
    }
}

void ComposeFBController::showSendingAgain()
{
    // A live connection is the sign that the box shows the login text. Without one the box from
    // sendMessage still stands, and rebuilding it would only make it flicker.
    if (!m_hudCancel)
        return;
    dropCancelOnHUD();
    LocationsAppDelegate *delegate = app();
    if (!delegate)
        return;
    delegate->removeHUD();
    delegate->showHUD(Bundle::localizedString("TwitterSending"_tk), true);
    if (SPTwitterStatusActivityIndicatorWindow *hud = delegate->hudView())
        hud->mayHideHUD(false);
}

// Resets the handle as well as the connection, so it can be called at every end of a post, also
// twice in a row.
void ComposeFBController::dropCancelOnHUD()
{
    if (m_hudCancel)
        disconnect(m_hudCancel);
    m_hudCancel = {};
}

void ComposeFBController::endSending()
{
    dropCancelOnHUD();
    // Abandoning comes back through cancelLogin, which clears m_post, so the test below then holds
    // only for a request that is already out.
    if (m_post && m_post->isWaitingForLogin())
        m_post->abandonLogin();
    // A request under way still ends on its own; its box does not stay over other screens.
    if (m_post)
        removeHUD();
}

// Stays silent when the client names no problem, and also when the screen is no longer up, so a
// login ended by leaving the screen raises no alert over the next one.
void ComposeFBController::showLoginProblem()
{
    SocialClient *client = FBRequestWrapper::defaultManager()->facebook();
    if (!client || !isAppeared())
        return;
    QString message;
    switch (client->lastLoginProblem()) {
    case SocialClient::LoginProblem::None:
        return;
    case SocialClient::LoginProblem::PageNotOpened:
        message = Bundle::localizedString("SocialLoginPageNotOpened"_tk);
        break;
    case SocialClient::LoginProblem::TimedOut:
        // Turns milliseconds into whole minutes and never says 0: a limit of 300000 reads 5, and
        // one of 30000 divides to 0 and is lifted to 1.
        message = Bundle::localizedString("SocialLoginTimedOut"_tk)
                      .arg(qMax(1, SocialClient::loginTimeLimit() / 60000));
        break;
    case SocialClient::LoginProblem::Failed:
        message = Bundle::localizedString("SocialLoginFailed"_tk);
        break;
    }
    showError(message);
}

void ComposeFBController::showErrorMessage()
{
    removeHUD();
    showError(Bundle::localizedString("TwitterSendError"_tk));
}

void ComposeFBController::showError(const QString &message)
{
    // Keeps at most one alert. Deleting the old one also removes its connection, so the handler
    // below never runs with a pointer to an alert that is gone.
    delete m_errorAlert.data();
    auto *alert = new AlertView(Bundle::localizedString("TwitterError"_tk), message, QString(),
                                {Bundle::localizedString("Ok"_tk)}, this);
    m_errorAlert = alert;
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, this, [this, alert] {
        // Deletion waits for the event loop, because the alert is still in the middle of emitting
        // this signal.
        alert->deleteLater();
        if (m_messageView)
            m_messageView->becomeFirstResponder();
    });
    alert->show();
}

void ComposeFBController::finishedPublishingPost(FBFeedPost *)
{
    dropCancelOnHUD();
    // Cleared before the dismissal, whose viewWillDisappear runs endSending and must find no post
    // to end. The post deletes itself after this call, so it is not deleted here.
    m_post = nullptr;
    removeHUD();
    dismissComposeController();
}

// The screen stays open with its text, and clearing m_post lets the send button start a new post.
void ComposeFBController::failedToPublishPost(FBFeedPost *)
{
    dropCancelOnHUD();
    m_post = nullptr;
    showErrorMessage();
}

// Takes the box down before the alert, if there is one, goes up. Unlike a failed request, the
// message comes from the client's last login problem.
void ComposeFBController::cancelLogin()
{
    dropCancelOnHUD();
    m_post = nullptr;
    removeHUD();
    showLoginProblem();
}

// Lets the delegate close the screen if it has an invokable of this name, found through its meta
// object so that it needs no common interface. Otherwise the controller closes itself, and m_modal
// decides: a presented screen is dismissed, a pushed one popped.
void ComposeFBController::dismissComposeController()
{
    endEditing();
    if (m_delegate
        && m_delegate->metaObject()->indexOfMethod("dismissComposeController()") >= 0) {
        QMetaObject::invokeMethod(m_delegate, "dismissComposeController");
        return;
    }
    NavigationController *navigation = navigationController();
    if (!navigation)
        return;
    if (m_modal)
        navigation->dismissViewController(true);
    else
        navigation->popViewController(true);
}

bool ComposeFBController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    if (Device::currentDevice().isPad())
        return true;
    // A phone stays in the orientation the app has now, and without an app delegate no orientation
    // is allowed.
    return app() && int(orientation) == app()->appOrientation();
}

void ComposeFBController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    ZRViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // The row height depends on the orientation, and reloading makes the table ask for it again.
    if (m_tableView)
        m_tableView->reloadData();
}
