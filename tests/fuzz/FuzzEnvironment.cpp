#include "FuzzEnvironment.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "DataModel/Logging.h"
#include "Foundation/Paths.h"

void FuzzEnvironment::setUp(const char *programName)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(programName), nullptr};
    // Lives until exit, reachable from here.
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
    static QTemporaryDir root;
    Paths::setRoot(root.path());
    Logging::setGlobalLogLevel(0);
}

QString FuzzEnvironment::text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

QByteArray FuzzEnvironment::bytes(const uint8_t *data, size_t size)
{
    // A deep copy: libFuzzer's buffer ends exactly at size, which is how overreads show.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void FuzzEnvironment::require(bool condition, const char *what)
{
    if (!condition) {
        qCritical("broken promise: %s", what);
        std::abort();
    }
}
