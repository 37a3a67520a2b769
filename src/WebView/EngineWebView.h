/*
 * Wraps a Qt WebEngine view as a WebView, keeping the engine's own types out of the interface.
 */
#pragma once

#include <QPointer>

#include "WebView/WebView.h"

class QWebEngineView;

// A page view on Qt WebEngine; every navigation passes shouldStartLoad first.
class EngineWebView final : public WebView {
    Q_DISABLE_COPY_MOVE(EngineWebView)

public:
    explicit EngineWebView(QWidget *parent);
    ~EngineWebView() override;

    QWidget *widget() override;
    void load(const QUrl &url) override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void stopLoading() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool isLoading() const override;
    QUrl url() const override;

private:
    // The parent widget may delete the view first; the pointer is then null and the destructor's
    // delete does nothing.
    QPointer<QWebEngineView> m_view;
    bool m_loading = false;
};
