#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class WebViewFactory;

// Finds and loads the web view module (a PluginModule) when the first page opens; it then stays
// loaded. Run as root, the engine's sandbox would end the whole process unless
// QTWEBENGINE_DISABLE_SANDBOX is set: then nothing is loaded.
class WebViewLoader final {
public:
    static inline const QString kModuleName = QStringLiteral("dederu_webview");
    static inline const char *const kDisableSandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";

    // Null, with the reason logged once, when no page view can be made.
    static WebViewFactory *factory();
    // Why factory() is null; empty when it is not, or was not asked yet.
    static QString problem();
    // Where the module is looked for, in order.
    static QStringList moduleDirectories();
    // Empty: beside the program again. Forgets what was tried.
    static void setModuleDirectory(const QString &directory);

    // Tests: a factory of their own in place of the module (null: the module again); whether the
    // run counts as root (nullopt: as it is). Both forget what was tried.
    static void setFactory(WebViewFactory *factory);
    static void setRunsAsRoot(std::optional<bool> root);
};
