/*
 * Looks through the file names in Linux's /proc/self/maps for one beginning with the given text;
 * an unreadable list counts as no match.
 */
#include "MappedLibraries.h"

#include <QFile>

bool MappedLibraries::contains(const QString &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && QString::fromUtf8(line.mid(slash + 1)).startsWith(name))
            return true;
    }
    return false;
}
