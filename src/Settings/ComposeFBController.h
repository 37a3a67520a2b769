#pragma once

#include <memory>

#include <QPointer>

#include "Interface/ZRViewController.h"
#include "Settings/FBFeedPost.h"
#include "Settings/FBFeedPostDelegate.h"
#include "UI/TextView.h"
#include "UI/TableView.h"

class AlertView;
class ComposeTableViewCell;
class WebcamElement;

// The compose screen of a social post: the webcam's current image and a text of the person's own,
// sent as a photo post. The details screen pushes it; the viewer presents it in a form sheet.
class ComposeFBController : public ZRViewController,
                            public TableViewDataSource,
                            public TableViewDelegate,
                            public FBFeedPostDelegate {
    Q_OBJECT

public:
    static constexpr qreal kRowHeight = 178;
    static constexpr qreal kPhoneLandscapeRowHeight = 104;

    explicit ComposeFBController(QObject *parent = nullptr);
    ~ComposeFBController() override;

    // The delegate may answer the invokable dismissComposeController(); it is not owned.
    void initLocation(const std::shared_ptr<WebcamElement> &webcam, QObject *delegate, bool modal);

    TableView *tableView() const { return m_tableView; }
    TextView *messageView() const { return m_messageView; }
    ComposeTableViewCell *composeCell() const;
    bool isModal() const { return m_modal; }
    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    // The post sent and not yet ended.
    FBFeedPost *pendingPost() const { return m_post; }
    AlertView *errorAlert() const { return m_errorAlert; }

    void dismissComposeController();
    void sendMessage();
    void sendFBMessage();
    void showErrorMessage();
    qreal cellHeight() const;

    void failedToPublishPost(FBFeedPost *post) override;
    void finishedPublishingPost(FBFeedPost *post) override;
    void cancelLogin() override;

    int numberOfRowsInSection(TableView *, int) override { return 1; }
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(TableView *, const IndexPath &) override { return false; }
    qreal heightForRowAtIndexPath(TableView *, const IndexPath &) override { return cellHeight(); }
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void endEditing();
    // While the post waits for the login in the browser, a click on the box ends that login.
    void offerCancelOnHUD();
    void dropCancelOnHUD();
    // The login came back and the post goes out: the box says so again, and a click leaves it.
    void showSendingAgain();
    // Ends what the screen started: a waiting login as cancelled, and the box over the window.
    void endSending();
    // Tells why a login ended without a token, unless the person ended it.
    void showLoginProblem();
    // The error alert with the message; closing it gives the text back the cursor.
    void showError(const QString &message);

    QPointer<TableView> m_tableView;
    QPointer<TextView> m_messageView;
    bool m_modal = false;
    std::shared_ptr<WebcamElement> m_webcam;
    QPointer<QObject> m_delegate;
    QPointer<FBFeedPost> m_post;
    QPointer<AlertView> m_errorAlert;
    QMetaObject::Connection m_hudCancel;
};
