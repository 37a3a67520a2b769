#include "TestKeychain.h"

#include <QString>

#include "Security/Keychain.h"

bool TestKeychain::answers()
{
    const QString probe = QStringLiteral("DederuTestProbe");
    if (!Keychain::storePassword(probe, probe, probe))
        return false;
    Keychain::deletePassword(probe, probe);
    return true;
}
