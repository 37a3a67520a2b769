#include "CrashReporter.h"

#include "Foundation/UserDefaults.h"

CrashReporter &CrashReporter::shared() {
    static CrashReporter reporter;
    return reporter;
}

bool CrashReporter::isStoreBuild() const {
#ifdef DEDERU_STORE_BUILD
    return true;
#else
    return UserDefaults::standardUserDefaults().boolForKey(kStoreBuildKey);
#endif
}
