/*
 * Lets the user pick the shared folder for cloud sync and turns sync on for it. The choice starts
 * with either a folder dialog or, when the saved folder is gone, a question whether to create it
 * again or pick another. A path that comes out of either goes through the same check-and-save
 * step, which returns a message to show, or an empty string on success. Dialogs and alerts do not
 * block, so a caller learns of success only through its callback, which stays silent after a
 * cancel or a refusal.
 */
#include "Settings/SharedFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "App/LocationsAppDelegate.h"
#include "Cloud/CloudContainer.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"
#include "UI/AlertView.h"
#include "UI/Window.h"

static LogLevel s_sharedFolderLog{"SettingsViewController"};

namespace {

void tell(QObject *presenter, const QString &message)
{
    auto *alert = new AlertView(Bundle::localizedString("SharedFolderTitle"_tk), message,
                                Bundle::localizedString("OK"_tk), {}, presenter);
    QObject::connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
}

// The callback may be empty, and calling an empty std::function throws, hence the test before it
// runs.
void take(QObject *presenter, const QString &path, const std::function<void()> &taken)
{
    const QString problem = SharedFolderChooser::useFolder(path);
    if (!problem.isEmpty()) {
        tell(presenter, problem);
        return;
    }
    if (taken)
        taken();
}

// Where the dialog opens: the named folder, else the nearest folder above it that exists, else home.
QString startFolder()
{
    QString folder = SharedFolderChooser::namedFolder();
    // With /mnt/share/sync saved and only /mnt present, this tries sync, then share, and stops at
    // /mnt.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        // A root is its own parent, so a missing drive would loop forever; the empty string ends
        // the climb and leads to home.
        folder = parent == folder ? QString() : parent;
    }
    return folder.isEmpty() ? QDir::homePath() : folder;
}

void openDialog(QObject *presenter, const std::function<void()> &taken)
{
    auto *dialog = new QFileDialog(Window::keyWindow(), Bundle::localizedString("SharedFolderChoose"_tk));
    dialog->setObjectName(QString::fromLatin1(SharedFolderChooser::kDialogName));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(startFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QObject> guard(presenter);
    // The presenter can be destroyed while the dialog is open; the guard is then null and the
    // choice is dropped with nothing saved.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [guard, taken](const QString &path) {
        if (guard)
            take(guard, path, taken);
    });
    dialog->open();
}

} // namespace

QString SharedFolderChooser::namedFolder()
{
    // Trimming makes a value of only spaces count as no folder.
    return UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(CloudContainer::kFolderKey)).trimmed();
}

void SharedFolderChooser::choose(QObject *presenter, const std::function<void()> &taken)
{
    const QString named = namedFolder();
    const QFileInfo info(named);
    // exists() follows links, so a link whose target is gone reports false; it goes to the dialog
    // too, since mkpath cannot make a directory where the link stands.
    if (named.isEmpty() || info.exists() || info.isSymLink()) {
        openDialog(presenter, taken);
        return;
    }
    auto *question = new AlertView(Bundle::localizedString("SharedFolderTitle"_tk),
                                   Bundle::localizedString("SharedFolderMissing"_tk).arg(QDir::toNativeSeparators(named)),
                                   Bundle::localizedString("Cancel"_tk),
                                   {Bundle::localizedString("SharedFolderCreate"_tk),
                                    Bundle::localizedString("SharedFolderChooseOther"_tk)},
                                   presenter);
    const int create = question->firstOtherButtonIndex();
    QPointer<QObject> guard(presenter);
    QObject::connect(question, &ButtonPanel::didDismissWithButtonIndex, question,
                     [guard, question, create, named, taken](int index) {
                         // Deleted later, not at once, because the alert is still emitting this
                         // signal.
                         question->deleteLater();
                         if (!guard || index == question->cancelButtonIndex())
                             return;
                         if (index != create) {
                             openDialog(guard, taken);
                         } else if (!QDir().mkpath(named)) {
                             tell(guard, Bundle::localizedString("SharedFolderNotMade"_tk).arg(QDir::toNativeSeparators(named)));
                         } else {
                             // A folder just created passes the same checks as a chosen one.
                             take(guard, named, taken);
                         }
                     });
    question->show();
}

QString SharedFolderChooser::useFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (path.trimmed().isEmpty() || !info.isDir())
        return Bundle::localizedString("SharedFolderNotAFolder"_tk).arg(shown);
    if (!info.isWritable())
        return Bundle::localizedString("SharedFolderNotWritable"_tk).arg(shown);
    // Stored as an absolute path, so it does not depend on the working directory of the next
    // start.
    const QString folder = info.absoluteFilePath();
    const QString key = QString::fromLatin1(CloudContainer::kFolderKey);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(folder, key);
    // A folder named on the command line would hide the choice until the next start.
    QVariantMap arguments = defaults.argumentValues();
    if (arguments.contains(key)) {
        arguments.insert(key, folder);
        defaults.setArgumentValues(arguments);
    }
    defaults.setBool(true, LocationsAppDelegate::kActivateiCloudKey);
    defaults.synchronize();
    DDLogInfo(s_sharedFolderLog, QStringLiteral("Cloud sync uses the shared folder %1").arg(folder));
    LocationsList *model = LocationsList::sharedLocationsList();
    // Loading follows even when sync was already on, so a change of folder also triggers it.
    if (!model->isiCloudActivated())
        model->setIsiCloudActivated(true);
    model->loadiCloudData();
    return {};
}
