/*
 * Turns the bookmarks into a mail, a clipboard link or a JSON file. A sheet from makeSheet()
 * reports a button index, chosenWay() translates it into a Way, and run() carries that out and
 * reports the result. Copying and saving ask Backup for the JSON each time they run, so for a file
 * the bookmarks are read once the path is picked, not when the dialog opens.
 */
#include "BookmarksExport.h"

#include <optional>

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>

#include "DataModel/Backup.h"
#include "Foundation/Bundle.h"
#include "Interface/BookmarksExportMail.h"
#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/Window.h"

namespace {

// The alert deletes itself once a button dismisses it; until then `presenter` is its parent.
void tell(QObject *presenter, const QString &message)
{
    auto *alert = new AlertView(Bundle::localizedString("BookmarksExportAction"_tk), message,
                                Bundle::localizedString("OK"_tk), {}, presenter);
    QObject::connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
}

} // namespace

ActionSheet *BookmarksExport::makeSheet(QObject *parent)
{
    return new ActionSheet(Bundle::localizedString("BookmarksExportAction"_tk),
                           Bundle::localizedString("ButtonMapsNearbyCancel"_tk), QString(),
                           {Bundle::localizedString("PromoteWebcamViaEmail"_tk), Bundle::localizedString("ExportCopyLink"_tk),
                            Bundle::localizedString("ExportSaveFile"_tk)},
                           parent);
}

BookmarksExport::Way BookmarksExport::chosenWay(const ActionSheet &sheet, int index)
{
    // A negative index counts as no choice, the same as Cancel.
    if (index < 0 || index == sheet.cancelButtonIndex())
        return Way::None;
    // The choice is matched by title, not position, so the buttons in makeSheet() can be reordered
    // freely. Both places must use the same string keys, and the translations must differ, or the
    // first match wins.
    const QString title = sheet.buttonTitleAtIndex(index);
    if (title == Bundle::localizedString("PromoteWebcamViaEmail"_tk))
        return Way::Mail;
    if (title == Bundle::localizedString("ExportCopyLink"_tk))
        return Way::CopyLink;
    if (title == Bundle::localizedString("ExportSaveFile"_tk))
        return Way::SaveFile;
    return Way::None;
}

void BookmarksExport::run(Way way, QObject *presenter, bool all)
{
    switch (way) {
    case Way::None:
        return;
    case Way::Mail:
        BookmarksExportMail::send(presenter, all);
        return;
    case Way::CopyLink:
        if (copyLink(all))
            tell(presenter, Bundle::localizedString("ExportLinkCopied"_tk));
        return;
    case Way::SaveFile: {
        auto *dialog = new QFileDialog(Window::keyWindow(), Bundle::localizedString("ExportSaveFile"_tk));
        // Qt's own dialog: a desktop portal may be missing, and the dialog stays within the program.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
        // A name typed without an ending gets one: "list" is saved as "list.json".
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->selectFile(suggestedPath());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Cancelling the dialog emits no fileSelected, so then nothing is written and no alert
        // appears.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [presenter, all](const QString &path) {
            const QString problem = writeFile(path, all);
            tell(presenter, problem.isEmpty()
                                ? Bundle::localizedString("ExportFileSaved"_tk).arg(QDir::toNativeSeparators(path))
                                : problem);
        });
        // open() returns at once, which is why the dialog lives on the heap, deletes itself on
        // close and delivers its path through the signal.
        dialog->open();
        return;
    }
    }
}

bool BookmarksExport::copyLink(bool all)
{
    const std::optional<QString> json = Backup().bookmarksJSON(all);
    if (!json)
        return false;
    QGuiApplication::clipboard()->setText(Backup::importLink(*json));
    return true;
}

QString BookmarksExport::writeFile(const QString &path, bool all)
{
    const std::optional<QString> json = Backup().bookmarksJSON(all);
    if (!json)
        return Bundle::localizedString("ExportNothing"_tk);
    QSaveFile file(path);
    const QByteArray bytes = json->toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // open or a short write leaves an existing file as it was. The length is compared in UTF-8
    // bytes, not characters.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Bundle::localizedString("ExportSaveFailed"_tk).arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

QString BookmarksExport::suggestedPath()
{
    return QDir::home().filePath(QString::fromLatin1(Backup::kExportFileName));
}
