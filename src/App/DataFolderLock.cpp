#include "App/DataFolderLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include "Foundation/Bundle.h"
#include "UI/AlertView.h"

DataFolderLock::DataFolderLock(const QString &root) : m_path(lockFilePathFor(root)) {}

DataFolderLock::~DataFolderLock() = default;

QString DataFolderLock::canonicalFolder(const QString &root)
{
    QString existing = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing)
            break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    QStringList parts{canonical.isEmpty() ? existing : canonical};
    parts.append(missing);
    return QDir::cleanPath(parts.join(QLatin1Char('/')));
}

QString DataFolderLock::lockFilePathFor(const QString &root)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(canonicalFolder(root).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QStringLiteral("dederu-%1.lock").arg(QString::fromLatin1(hash.left(32))));
}

DataFolderLock::Outcome DataFolderLock::tryLock()
{
    if (m_lock && m_lock->isLocked())
        return Outcome::Taken;
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a dead holder makes a lock stale, however long a program runs.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Outcome::Taken;
    return m_lock->error() == QLockFile::LockFailedError ? Outcome::HeldByAnother : Outcome::Unavailable;
}

QString DataFolderLock::alreadyRunningMessage(const QString &root)
{
    return Bundle::localizedString("AlreadyRunning"_tk).arg(QDir::toNativeSeparators(canonicalFolder(root)));
}

AlertView *DataFolderLock::showAlreadyRunningAlert(const QString &root, QObject *parent)
{
    auto *alert = new AlertView(Bundle::localizedString("AlreadyRunningTitle"_tk), alreadyRunningMessage(root),
                                Bundle::localizedString("OK"_tk), {}, parent);
    alert->show();
    return alert;
}
