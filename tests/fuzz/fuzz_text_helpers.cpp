// The text helpers on any text: percent encoding and decoding, dictionaries and queries, number
// tests, ids and HTTP dates. Besides crashes it checks what the helpers promise of each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QUrl>

#include "DataModel/Global.h"
#include "DataModel/StringHelpers.h"
#include "FuzzEnvironment.h"

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        qCritical("broken promise: %s", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzEnvironment::text(data, size);

    const QString encoded = StringHelpers::URLEncodedString(text);
    require(StringHelpers::URLDecodedString(encoded) == text, "decoding undoes encoding");
    StringHelpers::URLDecodedString(text);

    StringHelpers::explodeToDictionary(text, QStringLiteral("="), QStringLiteral("&"));
    StringHelpers::queryDictionary(QUrl(text));

    const bool integer = StringHelpers::isInteger(text);
    require(!integer || StringHelpers::isFloat(text), "an integer is a float");
    require(!Global::isDirectoryId(text) || integer, "a directory id is an integer");
    Global::isFileSafeId(text);

    if (const auto date = Global::dateFromHttpDateString(text))
        require(date->isValid(), "a parsed HTTP date is a valid time");
    return 0;
}
