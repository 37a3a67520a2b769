// The text helpers on any text: percent encoding and decoding, dictionaries and queries, number
// tests, ids, positions and HTTP dates. Besides crashes it checks what the helpers promise of each other.
#include <cstddef>
#include <cstdint>

#include <QUrl>

#include "DataModel/Global.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/StringHelpers.h"
#include "FuzzEnvironment.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzEnvironment::text(data, size);

    const QString encoded = StringHelpers::URLEncodedString(text);
    FuzzEnvironment::require(StringHelpers::URLDecodedString(encoded) == text, "decoding undoes encoding");
    StringHelpers::URLDecodedString(text);

    StringHelpers::explodeToDictionary(text, QStringLiteral("="), QStringLiteral("&"));
    StringHelpers::queryDictionary(QUrl(text));

    const bool integer = StringHelpers::isInteger(text);
    FuzzEnvironment::require(!integer || StringHelpers::isFloat(text), "an integer is a float");
    FuzzEnvironment::require(!Global::isDirectoryId(text) || integer, "a directory id is an integer");
    Global::isFileSafeId(text);

    if (const auto position = SearchLocationElement::positionOfCoordinates(text))
        FuzzEnvironment::require(Global::isOnEarth(position->latitude, position->longitude), "a position lies on the earth");

    if (const auto date = Global::dateFromHttpDateString(text))
        FuzzEnvironment::require(date->isValid(), "a parsed HTTP date is a valid time");
    return 0;
}
