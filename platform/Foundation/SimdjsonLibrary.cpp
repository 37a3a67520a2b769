#include <cstdio>
#include <cstdlib>

#include <simdjson.h>

#include "SystemLibrary.h"

// simdjson's parsers are compiled from its header; they reach its library for one thing only, the
// implementation that suits the processor. That one function is defined here and forwards to the
// library, loaded by the first parse, so that no start maps simdjson. The program does not export
// it, so the library's own calls keep to its own definition.
namespace {

struct SimdjsonLibrary {
    simdjson::internal::atomic_ptr<const simdjson::implementation> &(*get_active_implementation)() = nullptr;
};

} // namespace

simdjson::internal::atomic_ptr<const simdjson::implementation> &simdjson::get_active_implementation()
{
    const auto &loaded = SystemLibrary::loadOnce<SimdjsonLibrary>(
        DEDERU_SIMDJSON_LIBRARY, QStringLiteral("simdjson"), [](SystemLibrary &library, SimdjsonLibrary &functions) {
            // The name of simdjson::get_active_implementation() as the library exports it.
            return library.resolve("_ZN8simdjson25get_active_implementationEv", functions.get_active_implementation);
        });
    if (!loaded.ok) {
        // A dependency of the installed program, as a library it linked would be: it cannot go on.
        std::fprintf(stderr, "dederu: %s\n", qPrintable(loaded.error));
        std::abort();
    }
    return loaded.functions.get_active_implementation();
}
