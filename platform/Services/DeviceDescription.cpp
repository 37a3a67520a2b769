/*
 * Fills one description from the configured name, Qt's system information and the firmware's
 * product name in sysfs.
 */
#include "DeviceDescription.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

namespace {

QString firmwareProductName()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A sysfs attribute is a line; a hostile or broken one must not fill a report.
    return QString::fromUtf8(file.read(256)).simplified();
}

} // namespace

DeviceDescription DeviceDescription::current(const QString &configuredDeviceName)
{
    DeviceDescription description;
    const QString configured = configuredDeviceName.trimmed();
    // The name was trimmed first, so one made only of spaces counts as unset.
    description.deviceName = configured.isEmpty() ? QSysInfo::machineHostName() : configured;
    description.deviceModel = deviceModelName();
    description.systemVersion = QSysInfo::prettyProductName();
    description.appVersion = QCoreApplication::applicationVersion();
    description.appBuild = QCoreApplication::applicationVersion();
    return description;
}

QString DeviceDescription::deviceModelName()
{
    const QString product = firmwareProductName();
    return product.isEmpty() ? QSysInfo::currentCpuArchitecture() : product;
}
