/*
 * Shows web pages through a QWebEngineView. Commands go straight to the view; what happens comes
 * back through the callbacks of WebView: the page asks shouldStartLoad before it navigates, and
 * the view's load signals set the flag behind isLoading and then call the owner.
 */
#include "EngineWebView.h"

#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// The page asks the view's veto before each navigation, frames included.
class VetoedPage final : public QWebEnginePage {
public:
    VetoedPage(QWebEngineProfile *profile, const std::function<bool(const QUrl &, bool)> *veto, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_veto(veto)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        return !*m_veto || (*m_veto)(url, isMainFrame);
    }

private:
    const std::function<bool(const QUrl &, bool)> *m_veto;
};

} // namespace

EngineWebView::EngineWebView(QWidget *parent)
    : m_view(new QWebEngineView(parent))
{
    // The page gets the veto's address, not a copy, so a shouldStartLoad set after construction
    // still counts. As the view's child it is deleted with the view.
    m_view->setPage(new VetoedPage(QWebEngineProfile::defaultProfile(), &shouldStartLoad, m_view));
    QObject::connect(m_view, &QWebEngineView::loadStarted, m_view, [this] {
        // Set before the callback, so an owner that asks isLoading from inside it gets the new
        // state.
        m_loading = true;
        if (loadStarted)
            loadStarted();
    });
    QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
        m_loading = false;
        if (ok) {
            if (loadFinished)
                loadFinished();
        } else if (loadFailed) {
            // The signal brings only a bool, so the reason is a fixed text.
            loadFailed(QStringLiteral("the page did not load"));
        }
    });
}

EngineWebView::~EngineWebView()
{
    // The page holds a pointer to this view's veto: it goes first.
    delete m_view.data();
}

QWidget *EngineWebView::widget()
{
    return m_view;
}

void EngineWebView::load(const QUrl &url)
{
    m_view->load(url);
}

void EngineWebView::goBack()
{
    m_view->back();
}

void EngineWebView::goForward()
{
    m_view->forward();
}

void EngineWebView::reload()
{
    m_view->reload();
}

void EngineWebView::stopLoading()
{
    m_view->stop();
}

bool EngineWebView::canGoBack() const
{
    return m_view->history()->canGoBack();
}

bool EngineWebView::canGoForward() const
{
    return m_view->history()->canGoForward();
}

bool EngineWebView::isLoading() const
{
    return m_loading;
}

QUrl EngineWebView::url() const
{
    return m_view->url();
}
