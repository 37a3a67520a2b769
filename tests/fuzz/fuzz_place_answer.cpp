// A place-search answer of the geographic service: parsed into search entries, which go into the
// search history file and are read back as the next start does.
#include <cstddef>
#include <cstdint>

#include <QJsonDocument>

#include "DataModel/ModelFiles.h"
#include "DataModel/PlaceSearch.h"
#include "DataModel/SearchLocationElement.h"
#include "FuzzEnvironment.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto places = PlaceSearch::placesFromAnswer(QJsonDocument::fromJson(FuzzEnvironment::bytes(data, size)));
    if (places.isEmpty())
        return 0;
    for (const auto &place : places)
        place->isSameSearch(*places.first());
    ModelFiles::unarchiveSearchHistory(ModelFiles::archiveSearchHistory(places));
    return 0;
}
