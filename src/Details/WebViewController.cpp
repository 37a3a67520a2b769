/*
 * A small browser screen: a page view above a toolbar with back, reload and forward, plus a button
 * that sends the address elsewhere. initLocation only records the address; loadView builds the
 * widgets, viewDidLoad the toolbar's buttons, viewWillAppear connects the page's load callbacks,
 * and viewDidAppear starts the load. From then on the callbacks refresh the toolbar and keep this
 * screen's share in the network indicator, until viewWillDisappear stops the page and disconnects.
 * Without a page view factory m_webView stays null, so its users check for that.
 */
#include "WebViewController.h"

#include <QResizeEvent>
#include <QWidget>

#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "Details/WebViewLoader.h"
#include "Foundation/Bundle.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRButtonStyle.h"
#include "Interface/OutsideOpener.h"
#include "Services/AppLinks.h"
#include "Services/BrowserOpener.h"
#include "Services/NetworkIndicator.h"
#include "UI/ActionSheet.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebView/WebView.h"

namespace {

// The screen's root: the page above, the toolbar at the bottom, laid out again on every resize.
class BrowserArea final : public QWidget {
public:
    explicit BrowserArea(std::function<void()> layout)
        : m_layout(std::move(layout))
    {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_layout();
    }

private:
    std::function<void()> m_layout;
};

// The one test of what counts as a web address, both for pages loaded here and for addresses sent
// outside.
bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

WebViewController::WebViewController(QObject *parent)
    : ZRViewController(parent)
{}

WebViewController::~WebViewController()
{
    // The callbacks hold this as a plain pointer, so they are taken off first; a load still
    // running then gives its network count back here, as its end will not be heard.
    becomeDelegate(false);
    endNetworkUse();
    // The page view's surface is a child of the view: it goes while its owner still exists.
    m_webView.reset();
    delete m_actionSheet.data();
}

void WebViewController::initLocation(const QString &address, bool wikipedia)
{
    m_wikipedia = wikipedia;
    setTitle(QString());
    m_externalLink = address;
    // viewDidAppear loads while this is set and then clears it, so coming back to the screen does
    // not load the first address again.
    m_newlocation = true;
    // A modal flag set earlier is lost, so it has to be set after this call.
    m_modal = false;
}

void WebViewController::initLocation(const QString &address, const QString &header, bool wikipedia)
{
    initLocation(address, wikipedia);
    setNavigationBarTitle(header);
    m_modal = false;
}

void WebViewController::loadView()
{
    auto *area = new BrowserArea([this] { layoutBars(); });
    area->resize(Device::currentDevice().isPad() ? QSize(768, 960) : QSize(320, 416));
    if (WebViewFactory *factory = WebViewLoader::factory()) {
        m_webView = factory->createWebView(area);
        // The host rule holds whether or not the screen is shown: a page left behind may navigate.
        m_webView->shouldStartLoad = [](const QUrl &url, bool) { return isAllowedAddress(url, allowedHostSuffixes()); };
    }
    m_toolbar = new SFToolbar(area);
    setView(area);
}

// Needs the toolbar that loadView made, as the indicator's parent. updateButtons takes
// m_buttonLeft as the sign that the items exist, yet it is the first one built, so updateButtons
// must not be called before the end.
void WebViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_buttonLeft = new BarButtonItem(
        Bundle::imageNamed(QStringLiteral("buttonJumpPrevious.png")), BarButtonItem::Style::Plain, this,
        [this] { actionLeft(); }, this);
    m_buttonRight = new BarButtonItem(
        Bundle::imageNamed(QStringLiteral("buttonJumpNext.png")), BarButtonItem::Style::Plain, this,
        [this] { actionRight(); }, this);
    m_buttonReload = new BarButtonItem(
        Bundle::imageNamed(QStringLiteral("buttonReload.png")), BarButtonItem::Style::Plain, this,
        [this] { actionReload(); }, this);
    m_flexItem = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this);
    // A child from the start: shown while parentless it would be a window of its own.
    m_indicator = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, m_toolbar);
    m_indicator->resize(25, 25);
    m_indicator->startAnimating();
    m_statusInd = new BarButtonItem(m_indicator, this);
    m_statusInd->setStyle(BarButtonItem::Style::Plain);
    updateButtons();
}

// Asking for the view builds it on first use, so the page view is there afterwards; null when
// there is no factory.
WebView *WebViewController::webView()
{
    view();
    return m_webView.get();
}

SFToolbar *WebViewController::toolbar()
{
    view();
    return m_toolbar;
}

// Unlike toolbar() this does not build the view, so there is no button until viewDidLoad has run.
BarButtonItem *WebViewController::buttonLeft() const
{
    return m_buttonLeft;
}

BarButtonItem *WebViewController::buttonRight() const
{
    return m_buttonRight;
}

BarButtonItem *WebViewController::buttonReload() const
{
    return m_buttonReload;
}

BarButtonItem *WebViewController::statusInd() const
{
    return m_statusInd;
}

ActivityIndicatorView *WebViewController::statusIndicator() const
{
    return m_indicator;
}

bool WebViewController::canGoBack() const
{
    return m_webView && m_webView->canGoBack();
}

bool WebViewController::canGoForward() const
{
    return m_webView && m_webView->canGoForward();
}

void WebViewController::updateButtons()
{
    if (!m_toolbar || !m_buttonLeft)
        return;
    const bool loading = m_webView && m_webView->isLoading();
    m_buttonLeft->setEnabled(!loading && canGoBack());
    m_buttonRight->setEnabled(!loading && canGoForward());
    m_buttonReload->setEnabled(!loading);
    // The same flexible item stands in four places, which spreads the other three evenly; the
    // middle one is the spinner during a load and reload otherwise.
    m_toolbar->setItems({m_flexItem, m_buttonLeft, m_flexItem, loading ? m_statusInd.data() : m_buttonReload.data(),
                         m_flexItem, m_buttonRight, m_flexItem},
                        false);
}

// Connects or clears the three load callbacks, which drive the toolbar and the network count. The
// host rule set in loadView is not among them and stays.
void WebViewController::becomeDelegate(bool become)
{
    if (!m_webView)
        return;
    if (!become) {
        m_webView->loadStarted = nullptr;
        m_webView->loadFinished = nullptr;
        m_webView->loadFailed = nullptr;
        return;
    }
    m_webView->loadStarted = [this] { webViewDidStartLoad(); };
    m_webView->loadFinished = [this] { webViewDidEndLoad(); };
    // A failed load shows no message: the toolbar is usable again.
    m_webView->loadFailed = [this](const QString &) { webViewDidEndLoad(); };
}

void WebViewController::webViewDidStartLoad()
{
    updateButtons();
    // The indicator is a shared counter, and this screen adds at most 1 to it: two starts before
    // an end raise it once, and the end lowers it once.
    if (!m_countsNetworkUse) {
        m_countsNetworkUse = true;
        NetworkIndicator::shared().increaseNetworkUse();
    }
}

void WebViewController::webViewDidEndLoad()
{
    endNetworkUse();
    updateButtons();
}

void WebViewController::endNetworkUse()
{
    // The end of a load, the screen's leaving and the destructor all come here, and only the first
    // of them after a start lowers the counter.
    if (!m_countsNetworkUse)
        return;
    m_countsNetworkUse = false;
    NetworkIndicator::shared().decreaseNetworkUse();
}

void WebViewController::viewWillAppear(bool animated)
{
    view();
    // Has to come before the load that viewDidAppear starts, or that start would go unheard and
    // the network count with it.
    becomeDelegate(true);
    installRightButton();
    if (Device::currentDevice().isPad() && m_modal) {
        if (!m_doneButton) {
            m_doneButton = new BarButtonItem(
                Bundle::localizedString("Done"_tk), BarButtonItem::Style::Done, this, [this] { onDismiss(); }, this);
        }
        navigationItem()->setLeftBarButtonItem(m_doneButton);
    }
    layoutBars();
    ZRViewController::viewWillAppear(animated);
    if (!m_modal)
        setNavigationBarBackButton(false);
    updateButtons();
}

void WebViewController::installRightButton()
{
    // Asked anew on each appearance, so a browser installed meanwhile is offered; actionSheet
    // builds its buttons from both flags.
    m_canHandleChrome = BrowserOpener::sharedInstance().isChromeInstalled();
    m_canHandleArticles = m_wikipedia && AppLinks::canOpenURL(QUrl(kArticlesScheme + QStringLiteral("://")));
    delete m_rightButton.data();
    // With a second way out the button opens a sheet to choose from; with only one it opens the
    // address at once.
    if (m_canHandleChrome || m_canHandleArticles) {
        m_rightButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("glyph_actions.png")), this,
                                                          [this] { actionSheet(); });
        m_rightButton->setAccessibilityLabel(Bundle::localizedString("ItemShare"_tk));
    } else {
        m_rightButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("ButtonExternalSafari"_tk),
                                                          ZRButtonStyleRegular, this, [this] { actionExternal(); });
    }
    m_rightButton->setParent(this);
    navigationItem()->setRightBarButtonItem(m_rightButton);
}

void WebViewController::layoutBars()
{
    // isViewLoaded is asked first because view() would build the view, and a resize may come
    // before loadView has handed it over.
    QWidget *area = isViewLoaded() ? view() : nullptr;
    if (!area || !m_toolbar)
        return;
    const int barHeight = m_toolbar->sizeHint().height();
    // In an area 416 high with a bar of 44, the bar starts at 372 and the page gets the 372 above
    // it.
    m_toolbar->setGeometry(0, area->height() - barHeight, area->width(), barHeight);
    if (m_webView && m_webView->widget())
        m_webView->widget()->setGeometry(0, 0, area->width(), m_toolbar->y());
}

void WebViewController::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    updateButtons();
    // Needs an animated appearance; without one the address stays pending for the next.
    if (m_webView && !m_externalLink.isEmpty() && m_newlocation && animated) {
        m_newlocation = false;
        m_webView->load(QUrl(m_externalLink));
    }
}

void WebViewController::viewWillDisappear(bool animated)
{
    // The stop ends the load's count; nothing else is lowered.
    if (m_webView)
        m_webView->stopLoading();
    // After the stop, so that an end it reports still gets through; endNetworkUse then covers a
    // stop that reports none.
    becomeDelegate(false);
    endNetworkUse();
    // -1 stands for no button: the sheet's handler opens nothing for it.
    if (m_actionSheet && m_actionSheet->isVisible())
        m_actionSheet->dismissWithClickedButtonIndex(-1, false);
    ZRViewController::viewWillDisappear(animated);
}

void WebViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    ZRViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    layoutBars();
}

// A tablet turns every way. On a phone, allowed rotation or a missing app delegate permits all but
// upside down; otherwise only the delegate's appOrientation is accepted.
bool WebViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    if (Device::currentDevice().isPad())
        return true;
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate || delegate->getAllowRotation())
        return orientation != InterfaceOrientation::PortraitUpsideDown;
    return int(orientation) == delegate->appOrientation();
}

void WebViewController::actionLeft()
{
    if (m_webView)
        m_webView->goBack();
}

void WebViewController::actionRight()
{
    if (m_webView)
        m_webView->goForward();
}

void WebViewController::actionReload()
{
    if (m_webView)
        m_webView->reload();
}

void WebViewController::actionSheet()
{
    // The handler below decodes this order: 0 is the outside browser, 1 is Chrome if it is there,
    // and the articles button is 2 after Chrome or 1 without it.
    QStringList buttons{Bundle::localizedString("ButtonExternalSafari"_tk)};
    if (m_canHandleChrome)
        buttons << Bundle::localizedString("ButtonExternalChrome"_tk);
    if (m_canHandleArticles)
        buttons << Bundle::localizedString("ButtonExternalArticles"_tk);
    delete m_actionSheet.data();
    auto *sheet = new ActionSheet(Bundle::localizedString("BookmarksActionTitle"_tk),
                                  Bundle::localizedString("ButtonMapsNearbyCancel"_tk), QString(), buttons, this);
    m_actionSheet = sheet;
    // Copied, since installRightButton may change the members while the sheet is open, and the
    // indices belong to the buttons it was made with.
    const bool chrome = m_canHandleChrome;
    const bool articles = m_canHandleArticles;
    connect(sheet, &ButtonPanel::didDismissWithButtonIndex, this, [this, sheet, chrome, articles](int index) {
        // Deferred, because the sheet is still sending the signal.
        sheet->deleteLater();
        if (index < 0 || index == sheet->cancelButtonIndex())
            return;
        if (index == 0)
            actionExternal();
        else if (index == 1 && chrome)
            actionExternalChrome();
        else if (index == (chrome ? 2 : 1) && articles)
            actionExternalArticles();
    });
    if (Device::currentDevice().isPad() && m_rightButton)
        sheet->showFromBarButtonItem(m_rightButton, true);
    else
        sheet->showInView(isViewLoaded() ? view() : nullptr);
}

// Every outside open takes the configured address, not the page navigated to since, and only an
// http or https address leaves the program.
void WebViewController::actionExternal()
{
    if (isOutsideAddress(m_externalLink))
        OutsideOpener::open(QUrl(m_externalLink), this);
}

void WebViewController::actionExternalChrome()
{
    if (isOutsideAddress(m_externalLink))
        BrowserOpener::sharedInstance().openInChrome(QUrl(m_externalLink));
}

void WebViewController::actionExternalArticles()
{
    // isOutsideAddress accepts only http and https, so it is given the address before the rewrite.
    if (isOutsideAddress(m_externalLink))
        OutsideOpener::open(QUrl(articlesAddress(m_externalLink)), this);
}

void WebViewController::onDismiss()
{
    // With a navigation controller the whole stack goes, not just this screen.
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}

// Decides whether a navigation may start: the blank page may, and so may a web address whose host
// matches one of the suffixes. An empty list lets no web page load.
bool WebViewController::isAllowedAddress(const QUrl &url, const QStringList &suffixes)
{
    if (url.scheme().compare(QLatin1String("about"), Qt::CaseInsensitive) == 0)
        return url.path() == QLatin1String("blank");
    const QString host = url.host().toLower();
    if (!url.isValid() || !isWebScheme(url) || host.isEmpty())
        return false;
    for (const QString &suffix : suffixes) {
        if (suffix.isEmpty())
            continue;
        // ".b.c" admits "a.b.c" but not "b.c" itself, while "b.c" admits both. Neither admits
        // "ab.c", because a longer host has to match from a dot on.
        if (suffix.startsWith(QLatin1Char('.'))) {
            if (host.size() > suffix.size() && host.endsWith(suffix))
                return true;
        } else if (host == suffix || host.endsWith(QLatin1Char('.') + suffix)) {
            return true;
        }
    }
    return false;
}

// The setting is read again on every call, and so for each navigation: a change to it counts from
// the next one.
QStringList WebViewController::allowedHostSuffixes()
{
    QStringList suffixes;
    const QString setting = Configuration::stringForKey(Configuration::kBrowserAllowedHostSuffixes);
    for (const QString &part : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A part that yields no suffixes is left out, and the others still count.
        if (const std::optional<QStringList> one = Configuration::hostSuffixes(part.trimmed()))
            suffixes += *one;
    }
    return suffixes;
}

bool WebViewController::isOutsideAddress(const QString &address)
{
    // Strict parsing turns down a malformed address, where QUrl's default would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && isWebScheme(url) && !url.host().isEmpty();
}

QString WebViewController::articlesAddress(const QString &address)
{
    QString articles = address;
    return articles.replace(QStringLiteral("http://"), kArticlesScheme + QStringLiteral("://"));
}

// The answer tells whether the address has been dealt with: false means that a page view can be
// made for it, true that it was opened outside or, not being http or https, dropped.
bool WebViewController::openOutsideWhenUnavailable(const QString &address, QObject *screen)
{
    if (WebViewLoader::factory())
        return false;
    if (isOutsideAddress(address))
        OutsideOpener::open(QUrl(address), screen);
    return true;
}
