#pragma once

#include <memory>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Interface/ZRViewController.h"

class ActionSheet;
class ActivityIndicatorView;
class BarButtonItem;
class SFToolbar;
class WebView;

// One web page inside the program: a webcam's page, a forecast or an article, with back, forward and
// reload below it and a button that opens the configured address outside. Inside the page only
// addresses on the allowed hosts load. The page view comes from the web view module; the openers
// ask openOutsideWhenUnavailable first, so without the module the address opens outside instead.
class WebViewController : public ZRViewController {
    Q_OBJECT

public:
    static inline const QString kArticlesScheme = QStringLiteral("x-articles");

    explicit WebViewController(QObject *parent = nullptr);
    ~WebViewController() override;

    // The address to show and whether it is an article; clears the title and modal.
    void initLocation(const QString &address, bool wikipedia);
    // The same, with the header as the navigation bar's title.
    void initLocation(const QString &address, const QString &header, bool wikipedia);

    QString externalLink() const { return m_externalLink; }
    void setExternalLink(const QString &link) { m_externalLink = link; }
    bool modal() const { return m_modal; }
    void setModal(bool modal) { m_modal = modal; }
    bool wikipedia() const { return m_wikipedia; }
    bool canHandleChrome() const { return m_canHandleChrome; }
    bool canHandleArticles() const { return m_canHandleArticles; }

    WebView *webView();
    SFToolbar *toolbar();
    BarButtonItem *buttonLeft() const;
    BarButtonItem *buttonRight() const;
    BarButtonItem *buttonReload() const;
    BarButtonItem *statusInd() const;
    ActivityIndicatorView *statusIndicator() const;

    bool canGoBack() const;
    bool canGoForward() const;
    void updateButtons();

    void actionLeft();
    void actionRight();
    void actionReload();
    void actionSheet();
    void actionExternal();
    void actionExternalChrome();
    void actionExternalArticles();
    void onDismiss();

    // Whether the page may load the address: http or https on a host that one of the suffixes
    // allows (a leading dot: hosts below that domain; none: the domain itself and the hosts below
    // it), or the blank page. Suffixes are compared lower-cased, as hosts are.
    static bool isAllowedAddress(const QUrl &url, const QStringList &suffixes);
    // The suffixes of the setting, lower-cased; the unusable ones left out.
    static QStringList allowedHostSuffixes();
    // Whether an address may leave the program: http or https with a host.
    static bool isOutsideAddress(const QString &address);
    // The address for the article reader: every "http://" replaced by "x-articles://".
    static QString articlesAddress(const QString &address);
    // When no page view can be made here, hands the address to the desktop's browser (an outside
    // address only) and answers true; the opener then shows no screen, and `screen` an alert when
    // the browser could not be reached.
    static bool openOutsideWhenUnavailable(const QString &address, QObject *screen);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void becomeDelegate(bool become);
    void installRightButton();
    void layoutBars();
    void webViewDidStartLoad();
    void webViewDidEndLoad();
    void endNetworkUse();

    std::unique_ptr<WebView> m_webView;
    QPointer<SFToolbar> m_toolbar;
    QPointer<BarButtonItem> m_buttonLeft;
    QPointer<BarButtonItem> m_buttonRight;
    QPointer<BarButtonItem> m_buttonReload;
    QPointer<BarButtonItem> m_flexItem;
    QPointer<BarButtonItem> m_statusInd;
    QPointer<ActivityIndicatorView> m_indicator;
    QPointer<BarButtonItem> m_rightButton;
    QPointer<BarButtonItem> m_doneButton;
    QPointer<ActionSheet> m_actionSheet;
    QString m_externalLink;
    bool m_newlocation = false;
    bool m_wikipedia = false;
    bool m_canHandleChrome = false;
    bool m_canHandleArticles = false;
    bool m_modal = false;
    // A load of the page counted on the network-use count and not yet ended.
    bool m_countsNetworkUse = false;
};
