/*
 * Fills one table of libplist function pointers through SystemLibrary; load() reports failure as
 * null, while functions() expects an earlier success.
 */
#include "PlistLibrary.h"

#include "SystemLibrary.h"

namespace {

const SystemLibrary::Loaded<PlistLibrary> &plistLoaded()
{
    return SystemLibrary::loadOnce<PlistLibrary>(DEDERU_PLIST_LIBRARY, QStringLiteral("libplist"),
                                                  [](SystemLibrary &library, PlistLibrary &functions) {
                                                      bool ok = true;
// For plist_free, #name gives the symbol text "plist_free" and functions.name the member it fills;
// once one lookup fails, ok stays false and && skips the rest.
#define DEDERU_PLIST_RESOLVE(name) ok = ok && library.resolve(#name, functions.name);
                                                      DEDERU_PLIST_FUNCTIONS(DEDERU_PLIST_RESOLVE)
#undef DEDERU_PLIST_RESOLVE
                                                      return ok;
                                                  });
}

} // namespace

const PlistLibrary *PlistLibrary::load(QString *error)
{
    const auto &l = plistLoaded();
    if (!l.ok && error)
        *error = l.error;
    return l.ok ? &l.functions : nullptr;
}

const PlistLibrary &PlistLibrary::functions()
{
    const auto &l = plistLoaded();
    Q_ASSERT(l.ok);
    return l.functions;
}
