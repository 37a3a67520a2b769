// The bookmark exchange text as a link or a file brings it: read and checked against a few
// bookmarks and a collection, then imported. Besides crashes it checks what the checks promise:
// reading changes nothing, every record it makes has an id that may name a file, no address it
// keeps is one the program would not fetch or one that carries a login, and the question stays short;
// and simdjson's one pass over a list reads what it decides as Qt's reader reads it.
#include <cstddef>
#include <cstdint>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/Global.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "FuzzEnvironment.h"

namespace {

void presentBookmarks(LocationsList *model)
{
    model->resetForTesting();
    model->setBlockSaveBookmarks(true);
    model->setBlockSaveCustomCollection(true);
    model->addManualLocation(WebcamElement::initNewWebcamTravel(QStringLiteral("1234500000")));
    const auto manual = WebcamElement::initNewManual();
    manual->setWebcamtravelid(QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-0123456789AB"));
    model->addManualLocation(manual);
    model->createNewCustomCollectionWithTitle(QStringLiteral("Home"));
}

// The records two readings make, alike but for the UUIDs new cameras of one's own get.
bool sameRecords(const BookmarkImport &a, const BookmarkImport &b, const QByteArray &text)
{
    if (a.webcams().size() != b.webcams().size())
        return false;
    for (qsizetype i = 0; i < a.webcams().size(); ++i) {
        const WebcamElement &x = *a.webcams().at(i);
        const WebcamElement &y = *b.webcams().at(i);
        const bool listedIds = text.contains(x.webcamtravelid().toUtf8()) || text.contains(y.webcamtravelid().toUtf8())
                               || !x.isManualWebcam();
        if (x.isManualWebcam() != y.isManualWebcam() || (listedIds && x.webcamtravelid() != y.webcamtravelid())
            || x.title() != y.title() || x.city() != y.city() || x.url() != y.url() || x.liveurl() != y.liveurl()
            || x.geoRSSPoint() != y.geoRSSPoint() || x.updateInterval() != y.updateInterval())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    static ApplicationDelegate delegate;
    ApplicationDelegate::setShared(&delegate);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LocationsList *model = LocationsList::sharedLocationsList();
    presentBookmarks(model);
    const QByteArray text = FuzzEnvironment::bytes(data, size);
    if (const std::optional<BookmarkImport> fast = BookmarkImport::readByFastReader(text)) {
        const BookmarkImport qt = BookmarkImport::readByQtReader(text);
        FuzzEnvironment::require(fast->reading() == qt.reading() && fast->summaryLines() == qt.summaryLines()
                                     && sameRecords(*fast, qt, text),
                                 "simdjson's reading is Qt's");
    }
    const BookmarkImport import = BookmarkImport::read(text);
    FuzzEnvironment::require(model->bookmarkLocations().size() == 2 && model->bookmarksCustomCollections().size() == 1,
                             "reading changes nothing");
    // Something is a new webcam, a new collection, or members for a collection of that title that an
    // earlier import of the list left unfinished.
    FuzzEnvironment::require((import.reading() == BookmarkImport::Reading::Importable)
                                 == (import.newWebcamCount() + import.newCollectionCount() + import.completedCollectionCount() > 0),
                             "a text that brings something asks");
    for (const auto &record : import.webcams()) {
        FuzzEnvironment::require(Global::isFileSafeId(record->webcamtravelid()), "an imported id may name a file");
        FuzzEnvironment::require(!model->isBookmarked(record->webcamtravelid()), "a bookmark present is not imported");
        for (const QString &address : {record->url(), record->liveurl()})
            FuzzEnvironment::require(address.isEmpty() || BookmarkImport::isImportableAddress(address),
                                     "a kept address is http or https without a login");
    }
    FuzzEnvironment::require(import.summaryLines().size() <= 7 + BookmarkImport::kListedWebcamsLimit,
                             "the question stays short");

    const int before = int(model->bookmarkLocations().size());
    model->setBlockSaveBookmarks(false);
    model->setBlockSaveCustomCollection(false);
    FuzzEnvironment::require(import.apply() == BookmarkImport::Outcome::Imported, "an import applies");
    FuzzEnvironment::require(model->bookmarkLocations().size() == before + import.newWebcamCount(),
                             "yes adds exactly what was asked");
    return 0;
}
