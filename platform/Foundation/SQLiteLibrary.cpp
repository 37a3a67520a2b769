/*
 * Fills the SQLite function table through SystemLibrary and hands it out, either with a check for
 * failure or to callers that know it is loaded.
 */
#include "SQLiteLibrary.h"

#include "SystemLibrary.h"

namespace {

const SystemLibrary::Loaded<SQLiteLibrary> &sqliteLoaded()
{
    return SystemLibrary::loadOnce<SQLiteLibrary>(DEDERU_SQLITE_LIBRARY, QStringLiteral("SQLite"),
                                                  [](SystemLibrary &library, SQLiteLibrary &functions) {
                                                      bool ok = true;
// The member name doubles as the symbol name looked up. After the first failure the remaining
// lookups are skipped and the callback answers false.
#define DEDERU_SQLITE_RESOLVE(name) ok = ok && library.resolve(#name, functions.name);
                                                      DEDERU_SQLITE_FUNCTIONS(DEDERU_SQLITE_RESOLVE)
#undef DEDERU_SQLITE_RESOLVE
                                                      return ok;
                                                  });
}

} // namespace

const SQLiteLibrary *SQLiteLibrary::load(QString *error)
{
    const auto &l = sqliteLoaded();
    if (!l.ok && error)
        *error = l.error;
    return l.ok ? &l.functions : nullptr;
}

const SQLiteLibrary &SQLiteLibrary::functions()
{
    const auto &l = sqliteLoaded();
    Q_ASSERT(l.ok);
    return l.functions;
}
