/*
 * Tries the data folder out by creating what is absent and opening a temporary file in the root
 * and its subfolders. The first failure comes back as a localized sentence, and an empty string
 * means no problem. The alert methods only show text: running the check and passing its result on
 * is left to the caller.
 */
#include "App/DataFolderCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "App/DataFolderLock.h"
#include "Foundation/Bundle.h"
#include "UI/AlertView.h"

namespace {

QString problemWithDirectory(const QString &path)
{
    const QFileInfo info(path);
    // Told apart first, because mkpath fails on a plain file too and the message would then speak
    // of a folder that could not be created.
    if (info.exists() && !info.isDir())
        return Bundle::localizedString("DataFolderNotAFolder"_tk).arg(QDir::toNativeSeparators(path));
    if (!QDir().mkpath(path))
        return Bundle::localizedString("DataFolderNotCreated"_tk).arg(QDir::toNativeSeparators(path));
    // Permission bits do not tell (root, read-only mounts, access lists): trying does.
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".write-test-XXXXXX")));
    // The name is made unique, so no existing file is touched, and the probe's destructor removes
    // the file again.
    if (!probe.open())
        return Bundle::localizedString("DataFolderNotWritable"_tk).arg(QDir::toNativeSeparators(path));
    return {};
}

} // namespace

QString DataFolderCheck::problemWithFolder(const QString &root)
{
    QString problem = problemWithDirectory(root);
    for (const char *name : {"Documents", "Caches", "Preferences"}) {
        // A root that fails ends the check here, so its subfolders are neither tried nor reported.
        if (!problem.isEmpty())
            break;
        problem = problemWithDirectory(QDir(root).filePath(QString::fromLatin1(name)));
    }
    if (problem.isEmpty())
        return {};
    return problem + QLatin1Char(' ') + Bundle::localizedString("DataFolderConsequence"_tk);
}

AlertView *DataFolderCheck::showAlert(const QString &problem, QObject *parent)
{
    auto *alert = new AlertView(Bundle::localizedString("DataFolderProblem"_tk), problem,
                                Bundle::localizedString("OK"_tk), {}, parent);
    alert->show();
    return alert;
}

QString DataFolderCheck::alreadyRunningMessage(const QString &root)
{
    return Bundle::localizedString("AlreadyRunning"_tk).arg(QDir::toNativeSeparators(DataFolderLock::canonicalFolder(root)));
}

AlertView *DataFolderCheck::showAlreadyRunningAlert(const QString &root, QObject *parent)
{
    auto *alert = new AlertView(Bundle::localizedString("AlreadyRunningTitle"_tk), alreadyRunningMessage(root),
                                Bundle::localizedString("OK"_tk), {}, parent);
    alert->show();
    return alert;
}
