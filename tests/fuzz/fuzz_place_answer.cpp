// A place-search answer of the geographic service: parsed into search entries, which go into the
// search history file and are read back as the next start does. Besides crashes it checks that no
// more places are kept than were asked for and that each one lies on the earth, as the map needs.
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
    FuzzEnvironment::require(places.size() <= PlaceSearch::kMaxRows, "no more places than asked for");
    if (places.isEmpty())
        return 0;
    for (const auto &place : places) {
        FuzzEnvironment::require(SearchLocationElement::positionOfCoordinates(place->coordinates()).has_value(),
                                 "a place lies on the earth");
        place->isSameSearch(*places.first());
    }
    if (const auto history = ModelFiles::unarchiveSearchHistory(ModelFiles::archiveSearchHistory(places))) {
        for (const auto &entry : *history)
            FuzzEnvironment::require(SearchLocationElement::positionOfCoordinates(entry->coordinates()).has_value(),
                                     "a stored place keeps its position");
    }
    return 0;
}
