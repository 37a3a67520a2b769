#pragma once

#include <QString>
#include <QStringList>

class SocialLoginFlowFactory;

// Finds and loads the social login module the first time someone logs in; it then stays loaded.
class SocialLoginLoader final {
public:
    static inline const QString kModuleName = QStringLiteral("dederu_sociallogin");
    // Null, with the reason logged once, when the module cannot be loaded.
    static SocialLoginFlowFactory *factory();
    static QStringList moduleDirectories();
    // Where a run looks first (tests).
    static void setModuleDirectory(const QString &directory);
};
