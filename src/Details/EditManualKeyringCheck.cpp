/*
 * Asks the keyring whether it would take a login before the editor saves, and shows an alert when
 * it refuses.
 */
#include "EditManualKeyringCheck.h"

#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Security/Keychain.h"
#include "UI/AlertView.h"

bool EditManualKeyringCheck::takesTheLogin(const WebcamElement &working, const WebcamElement *stored, bool adding,
                                           QObject *parent)
{
    // A user name or a password alone counts as a login. With both empty nothing has to be
    // written, so removing a login passes even when the keyring refuses.
    const bool hasLogin = !working.user().isEmpty() || !working.password().isEmpty();
    const bool changed =
        adding || !stored || stored->user() != working.user() || stored->password() != working.password();
    if (!hasLogin || !changed)
        return true;
    // The login goes nowhere but the keyring: a webcam kept without it would fail later, unexplained.
    const QString refusal = Keychain::writeRefusal();
    // An empty refusal means that the keyring takes the login.
    if (refusal.isEmpty())
        return true;
    auto *alert = new AlertView(Bundle::localizedString("KeyringRefusedTitle"_tk),
                                Bundle::localizedString("KeyringRefusedMessage"_tk).arg(refusal),
                                Bundle::localizedString("Ok"_tk), {}, parent);
    QObject::connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
    return false;
}
