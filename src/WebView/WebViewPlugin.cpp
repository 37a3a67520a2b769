/*
 * Makes the module's page views; the caller owns each one.
 */
#include "WebViewPlugin.h"

#include "EngineWebView.h"

std::unique_ptr<WebView> WebViewPlugin::createWebView(QWidget *parent)
{
    return std::make_unique<EngineWebView>(parent);
}
