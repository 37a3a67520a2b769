/*
 * Passes an address on to AppLinks and turns a reported problem into an alert.
 */
#include "OutsideOpener.h"

#include <QObject>

#include "Foundation/Bundle.h"
#include "Services/AppLinks.h"
#include "UI/AlertView.h"

void OutsideOpener::open(const QUrl &url, QObject *screen)
{
    AppLinks::openURL(url, screen, [screen](const QString &problem) {
        auto *alert = new AlertView(QString(),
                                    Bundle::localizedString("OpenOutsideFailed"_tk) + QLatin1Char(' ') + problem,
                                    QString(), {Bundle::localizedString("Ok"_tk)}, screen);
        // Without this each dismissed alert would stay in memory until the screen is destroyed.
        QObject::connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    });
}
