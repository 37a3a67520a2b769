#include "ComposeFBController.h"

#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/NotificationCenter.h"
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

ComposeFBController::~ComposeFBController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    delete m_errorAlert.data();
}

void ComposeFBController::initLocation(const std::shared_ptr<WebcamElement> &webcam, QObject *delegate, bool modal)
{
    m_webcam = webcam;
    m_delegate = delegate;
    m_modal = modal;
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

void ComposeFBController::viewDidDisappear(bool animated)
{
    ZRViewController::viewDidDisappear(animated);
    FBRequestWrapper::defaultManager()->resetDelegate();
    NotificationCenter::defaultCenter().removeObserver(this, FBRequestWrapper::kFacebookNotification);
}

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
    const QImage image = m_webcam ? m_webcam->getWebcamImage() : QImage();
    cell->thumbnail()->setPixmap(QPixmap::fromImage(image));
    cell->setupCell(0);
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

void ComposeFBController::sendMessage()
{
    if (!m_messageView || m_messageView->text().isEmpty())
        return;
    endEditing();
    if (LocationsAppDelegate *delegate = app())
        delegate->showHUD(Bundle::localizedString("TwitterSending"_tk), true);
    DelayedCall::perform(this, 0.1, [this] { sendFBMessage(); });
}

void ComposeFBController::sendFBMessage()
{
    // One send makes one post: the end of a login this post waits for sends it itself.
    if (m_post || !m_messageView)
        return;
    endEditing();
    const QImage image = m_webcam ? m_webcam->getWebcamImage() : QImage();
    if (image.isNull()) {
        showErrorMessage();
        return;
    }
    FBFeedPost *post = FBFeedPost::initWithPhoto(image, m_messageView->text());
    m_post = post;
    post->publishPostWithDelegate(this);
}

void ComposeFBController::showErrorMessage()
{
    removeHUD();
    delete m_errorAlert.data();
    auto *alert = new AlertView(Bundle::localizedString("TwitterError"_tk), Bundle::localizedString("TwitterSendError"_tk),
                                QString(), {Bundle::localizedString("Ok"_tk)}, this);
    m_errorAlert = alert;
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, this, [this, alert] {
        alert->deleteLater();
        if (m_messageView)
            m_messageView->becomeFirstResponder();
    });
    alert->show();
}

void ComposeFBController::finishedPublishingPost(FBFeedPost *)
{
    m_post = nullptr;
    removeHUD();
    dismissComposeController();
}

void ComposeFBController::failedToPublishPost(FBFeedPost *)
{
    m_post = nullptr;
    showErrorMessage();
}

void ComposeFBController::cancelLogin()
{
    m_post = nullptr;
    removeHUD();
}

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
    return app() && int(orientation) == app()->appOrientation();
}

void ComposeFBController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    ZRViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (m_tableView)
        m_tableView->reloadData();
}
