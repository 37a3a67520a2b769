#pragma once

#include <QObject>

#include "WebView/WebView.h"

// The module's entry: QPluginLoader finds it by the interface's id.
class WebViewPlugin final : public QObject, public WebViewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebViewFactory_iid)
    Q_INTERFACES(WebViewFactory)

public:
    std::unique_ptr<WebView> createWebView(QWidget *parent) override;
};
