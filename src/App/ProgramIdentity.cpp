/*
 * Fills Qt's process-wide name, organization and version; standard paths asked for earlier lack
 * them.
 */
#include "App/ProgramIdentity.h"

#include <QCoreApplication>

void ProgramIdentity::apply()
{
    QCoreApplication::setApplicationName(QStringLiteral("Dederu+"));
    QCoreApplication::setOrganizationName(QStringLiteral("Dederu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DEDERU_VERSION));
}
