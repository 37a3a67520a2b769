/*
 * Loads the social login module on the first call of factory and hands out the same factory
 * afterwards. A directory set by setModuleDirectory matters only before that call.
 */
#include "SocialLoginLoader.h"

#include <QObject>

#include "Foundation/PluginModule.h"
#include "Services/Logger.h"
#include "Services/SocialLoginFlow.h"

static LogLevel s_socialLoginLoaderLog{"SocialLoginLoader"};

namespace {

QString &chosenDirectory()
{
    static QString directory;
    return directory;
}

} // namespace

QStringList SocialLoginLoader::moduleDirectories()
{
    return PluginModule::directories(chosenDirectory());
}

void SocialLoginLoader::setModuleDirectory(const QString &directory)
{
    chosenDirectory() = directory;
}

SocialLoginFlowFactory *SocialLoginLoader::factory()
{
    static SocialLoginFlowFactory *loaded = nullptr;
    // Remembers a failed attempt too, so later logins neither search again nor repeat the log
    // entry.
    static bool tried = false;
    if (loaded || tried)
        return loaded;
    tried = true;
    QString problem;
    // The cast also gives null when the loaded object does not implement the interface.
    loaded = qobject_cast<SocialLoginFlowFactory *>(PluginModule::load(kModuleName, moduleDirectories(), &problem));
    if (!loaded)
        DDLogError(s_socialLoginLoaderLog, QStringLiteral("Social login is not available: %1").arg(problem));
    return loaded;
}
