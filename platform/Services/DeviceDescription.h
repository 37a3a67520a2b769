#pragma once

#include <QString>

// How this machine and this program describe themselves to another device or in a mail to support:
// one source, so a status message and a support mail never disagree.
struct DeviceDescription {
    QString deviceName;
    QString deviceModel;
    QString systemVersion;
    QString appVersion;
    QString appBuild;

    // The configured name, or the host name while it is empty.
    static DeviceDescription current(const QString &configuredDeviceName);

    // The firmware's product name when the machine reports one, else the CPU architecture.
    static QString deviceModelName();
};
