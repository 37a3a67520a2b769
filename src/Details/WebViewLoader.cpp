/*
 * Resolves the factory that makes page views, with one load attempt until a setter clears the
 * record. All functions share one static state: an installed factory outranks a loaded module, and
 * after a failed attempt factory() returns null at once, without searching or logging again.
 * problem() reads what the last attempt left there.
 */
#include "Details/WebViewLoader.h"

#include <unistd.h>

#include "Foundation/PluginModule.h"
#include "Services/Logger.h"
#include "WebView/WebView.h"

static LogLevel s_webViewLoaderLog{"WebViewLoader"};

namespace {

struct LoaderState {
    QString directory;
    WebViewFactory *installed = nullptr;
    WebViewFactory *loaded = nullptr;
    std::optional<bool> root;
    bool tried = false;
    QString problem;
};

LoaderState &state()
{
    static LoaderState loaderState;
    return loaderState;
}

// A value set by setRunsAsRoot() wins; otherwise the effective user id decides, so a set-uid start
// counts too.
bool runsAsRoot()
{
    return state().root.value_or(::geteuid() == 0);
}

} // namespace

QStringList WebViewLoader::moduleDirectories()
{
    // A folder set for the run is the only one, so that a test can show the program without it.
    if (!state().directory.isEmpty())
        return {state().directory};
    return PluginModule::directories({});
}

void WebViewLoader::setModuleDirectory(const QString &directory)
{
    // A module that has already loaded stays in use; the new directory matters only to an attempt
    // still to come.
    state().directory = directory;
    state().tried = false;
    state().problem.clear();
}

void WebViewLoader::setFactory(WebViewFactory *factory)
{
    state().installed = factory;
    state().tried = false;
    state().problem.clear();
}

void WebViewLoader::setRunsAsRoot(std::optional<bool> root)
{
    state().root = root;
    state().tried = false;
    state().problem.clear();
}

QString WebViewLoader::problem()
{
    return state().problem;
}

WebViewFactory *WebViewLoader::factory()
{
    LoaderState &s = state();
    if (s.installed)
        return s.installed;
    if (s.loaded)
        return s.loaded;
    if (s.tried)
        return nullptr;
    // Marked before the attempt, so that a refusal as root and a failed load both count as the one
    // try.
    s.tried = true;
    // A variable that is set but empty counts as not set.
    if (runsAsRoot() && qEnvironmentVariableIsEmpty(kDisableSandboxVariable)) {
        s.problem = QStringLiteral("the program runs as root and %1 is not set, without which the web engine's "
                                   "sandbox ends the program")
                        .arg(QLatin1String(kDisableSandboxVariable));
    } else {
        // Stays loaded for the run: the engine cannot be unloaded.
        s.loaded = qobject_cast<WebViewFactory *>(PluginModule::load(kModuleName, moduleDirectories(), &s.problem));
        if (s.loaded)
            return s.loaded;
    }
    DDLogError(s_webViewLoaderLog, QStringLiteral("Pages open outside the program: %1").arg(s.problem));
    return nullptr;
}
