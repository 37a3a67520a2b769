/*
 * Counts calls against a part read once from the environment, so takesNext() must be called once
 * per test function.
 */
#include "TestShard.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace {

struct Part {
    int index = 1;
    int count = 1;
};

Part partOfThisRun()
{
    const QList<QByteArray> parts = qgetenv(TestShard::kVariable).split('/');
    bool indexRead = false;
    bool countRead = false;
    Part part;
    if (parts.size() == 2) {
        part.index = parts.at(0).toInt(&indexRead);
        part.count = parts.at(1).toInt(&countRead);
    }
    // Anything but 1 <= k <= n falls back to 1/1, which takes every function.
    if (!indexRead || !countRead || part.count < 1 || part.index < 1 || part.index > part.count)
        return {};
    return part;
}

} // namespace

bool TestShard::takesNext()
{
    static const Part part = partOfThisRun();
    static int met = 0;
    // For 2/3, met values 1, 4 and 7 are taken.
    return met++ % part.count == part.index - 1;
}
