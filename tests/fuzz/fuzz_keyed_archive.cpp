// The keyed-archive reader as the model files use it: the bytes of a bookmark, collection or
// search-history file, read as each of the three, every decoded record asked what the screens ask; a
// decoded place lies on the earth.
#include <cstddef>
#include <cstdint>

#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamElement.h"
#include "FuzzEnvironment.h"
#include "RecordProbe.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file = FuzzEnvironment::bytes(data, size);
    if (const auto bookmarks = ModelFiles::unarchiveBookmarks(file)) {
        for (const auto &record : *bookmarks)
            RecordProbe::probe(*record);
    }
    if (const auto collections = ModelFiles::unarchiveCollections(file)) {
        for (const auto &collection : *collections)
            collection->indexOfMember(QStringLiteral("1234567890"));
        ModelFiles::archiveCollections(*collections);
    }
    if (const auto history = ModelFiles::unarchiveSearchHistory(file)) {
        for (const auto &entry : *history) {
            entry->kind();
            FuzzEnvironment::require(entry->coordinates().isEmpty()
                                         || SearchLocationElement::positionOfCoordinates(entry->coordinates()),
                                     "a stored place lies on the earth or has no position");
        }
        ModelFiles::archiveSearchHistory(*history);
    }
    return 0;
}
