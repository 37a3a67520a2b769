/*
 * Has Backup build the export mail and passes it to the mail composer, whose callback raises an
 * alert only for a failed outcome.
 */
#include "BookmarksExportMail.h"

#include <optional>

#include "DataModel/Backup.h"
#include "Foundation/Bundle.h"
#include "Services/MailComposer.h"
#include "UI/AlertView.h"

bool BookmarksExportMail::send(QObject *presenter, bool all)
{
    const std::optional<MailMessage> mail = Backup().exportMail(all);
    // With no mail to send, the composer is not called and no alert appears; the caller learns of
    // it from the return value alone.
    if (!mail)
        return false;
    MailComposer::send(*mail, presenter, [presenter](const MailComposer::Outcome &outcome) {
        if (outcome.result != MailComposer::Result::Failed)
            return;
        auto *alert = new AlertView(Bundle::localizedString("BookmarksExportAction"_tk),
                                    Bundle::localizedString("ExportBookmarksFailed"_tk) + QLatin1Char(' ') + outcome.problem,
                                    Bundle::localizedString("OK"_tk), {}, presenter);
        QObject::connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    });
    return true;
}
