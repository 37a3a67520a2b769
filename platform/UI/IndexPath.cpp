/*
 * Hashes an index path from both its numbers, so equal paths hash alike, and prints it for
 * debugging.
 */
#include "IndexPath.h"

#include <QDebug>

size_t qHash(const IndexPath &indexPath, size_t seed)
{
    return qHashMulti(seed, indexPath.section(), indexPath.row());
}

QDebug operator<<(QDebug debug, const IndexPath &indexPath)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "IndexPath(" << indexPath.section() << ", " << indexPath.row() << ')';
    return debug;
}
