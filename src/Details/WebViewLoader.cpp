#include "Details/WebViewLoader.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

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

bool runsAsRoot()
{
    return state().root.value_or(::geteuid() == 0);
}

} // namespace

QStringList WebViewLoader::moduleDirectories()
{
    if (!state().directory.isEmpty())
        return {state().directory};
    return {QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                            QStringLiteral(DEDERU_MODULE_SUBDIR))};
}

void WebViewLoader::setModuleDirectory(const QString &directory)
{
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
    s.tried = true;
    if (runsAsRoot() && qEnvironmentVariableIsEmpty(kDisableSandboxVariable)) {
        s.problem = QStringLiteral("the program runs as root and %1 is not set, without which the web engine's "
                                   "sandbox ends the program")
                        .arg(QLatin1String(kDisableSandboxVariable));
    } else {
        QStringList problems;
        for (const QString &directory : moduleDirectories()) {
            const QString path = directory + QStringLiteral("/lib") + kModuleName + QStringLiteral(".so");
            if (!QFileInfo::exists(path))
                continue;
            // Stays loaded for the run: the engine cannot be unloaded.
            auto *loader = new QPluginLoader(path, QCoreApplication::instance());
            s.loaded = qobject_cast<WebViewFactory *>(loader->instance());
            if (s.loaded)
                return s.loaded;
            problems.append(loader->errorString());
        }
        if (problems.isEmpty())
            problems.append(QStringLiteral("not found in %1").arg(moduleDirectories().join(QStringLiteral(", "))));
        s.problem = problems.join(QStringLiteral("; "));
    }
    DDLogError(s_webViewLoaderLog, QStringLiteral("Pages open outside the program: %1").arg(s.problem));
    return nullptr;
}
