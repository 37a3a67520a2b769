#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QUrl>
#include <QtPlugin>

class QWidget;

// One web page view. It lives in a module of its own, loaded when the first page opens, so that a
// run that shows no page never loads the web engine. Header only: the module and the program each
// build it, and nothing but these virtual calls crosses between them.
class WebView {
public:
    virtual ~WebView() = default;

    // The surface the page shows on, a child of the parent given to the factory.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    // The page shown now.
    virtual QUrl url() const = 0;

    // A load of the page began; it ended with the page shown, or failed (why).
    std::function<void()> loadStarted;
    std::function<void()> loadFinished;
    std::function<void(const QString &problem)> loadFailed;
    // Asked before every navigation, of the page and of its frames, the first page included; a
    // navigation it refuses does not happen. Unset, every navigation happens.
    std::function<bool(const QUrl &url, bool mainFrame)> shouldStartLoad;
};

class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    virtual std::unique_ptr<WebView> createWebView(QWidget *parent) = 0;
};

#define WebViewFactory_iid "net.dederu.WebViewFactory/1"
Q_DECLARE_INTERFACE(WebViewFactory, WebViewFactory_iid)
