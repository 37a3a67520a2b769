// Runs one change of the model on a data folder and stops itself dead (SIGKILL) right after the K-th
// lasting step it takes: a list file written, a keychain item stored or removed. With K = 0 it runs
// to the end and prints how many steps there were. For the kill tests of the model.
//
//   dederu-model-steps <data folder> <K> change-address <webcam id> <new address>
//   dederu-model-steps <data folder> <K> remove <webcam id>
//   dederu-model-steps <data folder> 0 grow <webcam id> <count>
//   dederu-model-steps <data folder> <K> import <exchange file>
// "grow" appends count directory webcams after the given one, saves, and prints "asked" once the
// save is on its way, so that a test can kill the process while the list is written.

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Paths.h"

namespace {

int s_stopAfter = 0;
int s_steps = 0;

void stepDone()
{
    if (++s_steps == s_stopAfter)
        std::raise(SIGKILL);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 5)
        return 2;
    Paths::setRoot(arguments.at(1));
    s_stopAfter = arguments.at(2).toInt();
    const QString operation = arguments.at(3);
    const QString id = arguments.at(4);

    ApplicationDelegate delegate;
    ApplicationDelegate::setShared(&delegate);
    ModelFiles::setStepHook(&stepDone);
    LocationsList &model = *LocationsList::sharedLocationsList();
    model.loadBookmarks();
    model.loadCustomCollections();
    if (operation == QLatin1String("import")) {
        // As yes to the question: the list read, then applied and saved.
        const std::optional<QByteArray> text = ModelFiles::readFile(id);
        if (!text)
            return 3;
        const BookmarkImport import = BookmarkImport::read(*text);
        if (import.reading() != BookmarkImport::Reading::Importable
            || import.apply() != BookmarkImport::Outcome::Imported || !model.waitForSaves())
            return 4;
        ModelFiles::setStepHook(nullptr);
        std::printf("steps %d\n", s_steps);
        return 0;
    }
    const QList<std::shared_ptr<WebcamElement>> bookmarks = model.bookmarkLocations();
    qsizetype index = 0;
    while (index < bookmarks.size() && bookmarks.at(index)->webcamtravelid() != id)
        ++index;
    if (index == bookmarks.size())
        return 3;

    if (operation == QLatin1String("change-address") && arguments.size() > 5) {
        // As the editor's Done: a working copy, taken back into the stored record, then a save.
        const std::shared_ptr<WebcamElement> copy = WebcamElement::initNewWithCopy(*bookmarks.at(index));
        copy->setUrl(arguments.at(5));
        bookmarks.at(index)->takeValuesOf(*copy);
        model.saveBookmarks();
    } else if (operation == QLatin1String("remove")) {
        model.removeLocation(WebcamListTypeBookmarks, int(index));
    } else if (operation == QLatin1String("grow") && arguments.size() > 5) {
        const int count = arguments.at(5).toInt();
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<WebcamElement> webcam = WebcamElement::initNewWebcamTravel();
            webcam->setWebcamtravelid(QString::number(2000000000 + i));
            webcam->setTitle(QStringLiteral("Grown %1").arg(i));
            model.addManualLocation(webcam);
        }
        model.saveBookmarks();
        std::printf("asked\n");
        std::fflush(stdout);
    } else {
        return 2;
    }
    if (!model.waitForSaves())
        return 4;
    ModelFiles::setStepHook(nullptr);
    std::printf("steps %d\n", s_steps);
    return 0;
}
