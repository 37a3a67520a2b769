#include "TestKeychain.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QString>

#include "Security/Keychain.h"

bool TestKeychain::answers()
{
    // A probe of this process's own: test programs run at once in one keyring session, and one
    // deleting a shared probe while another stores it made the other skip or fail.
    static bool answered = false;
    if (answered)
        return true;
    const QString service = QStringLiteral("DederuTestProbe");
    const QString account = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(
        QRandomGenerator::global()->generate64(), 0, 16);
    if (!Keychain::storePassword(account, service, account))
        return false;
    answered = Keychain::readPassword(service, account) == account;
    Keychain::deletePassword(service, account);
    return answered;
}
