/*
 * Holds a table of pointers to SQLite functions, so that the library can be loaded at run time
 * instead of being linked. One macro list drives everything: here it is expanded into the members
 * of the table, and in the source file into the lookups that fill them, so the two cannot drift
 * apart. Code that may run before a database is open asks load() and handles nullptr; code that
 * already holds a connection or statement uses functions().
 */
#pragma once

#include <QString>

#include <sqlite3.h>

// The functions of SQLite the program (and its tests' legacy files) call, each named as SQLite names it. SQLite is loaded when
// the first database opens (a legacy import does): no start maps it. Call through
// SQLiteLibrary::functions() only where a database is open, which proves it loaded.
#define DEDERU_SQLITE_FUNCTIONS(F)                                                                                     \
    F(sqlite3_bind_blob64)                                                                                             \
    F(sqlite3_bind_double)                                                                                             \
    F(sqlite3_bind_int64)                                                                                              \
    F(sqlite3_bind_null)                                                                                               \
    F(sqlite3_bind_text64)                                                                                             \
    F(sqlite3_busy_timeout)                                                                                            \
    F(sqlite3_close_v2)                                                                                                \
    F(sqlite3_column_blob)                                                                                             \
    F(sqlite3_column_bytes)                                                                                            \
    F(sqlite3_column_count)                                                                                            \
    F(sqlite3_column_double)                                                                                           \
    F(sqlite3_column_int64)                                                                                            \
    F(sqlite3_column_text)                                                                                             \
    F(sqlite3_column_type)                                                                                             \
    F(sqlite3_data_count)                                                                                              \
    F(sqlite3_db_config)                                                                                               \
    F(sqlite3_errcode)                                                                                                 \
    F(sqlite3_errmsg)                                                                                                  \
    F(sqlite3_errstr)                                                                                                  \
    F(sqlite3_exec)                                                                                                    \
    F(sqlite3_finalize)                                                                                                \
    F(sqlite3_hard_heap_limit64)                                                                                       \
    F(sqlite3_limit)                                                                                                   \
    F(sqlite3_open_v2)                                                                                                 \
    F(sqlite3_prepare_v2)                                                                                              \
    F(sqlite3_progress_handler)                                                                                        \
    F(sqlite3_reset)                                                                                                   \
    F(sqlite3_step)

// The members start out null and are set by the lookups, so a pointer may be called only once
// loading has succeeded. To call another SQLite function, add its name to the list above; the
// member and its lookup follow from that. Each name on the list is required, because a single one
// that does not resolve makes the whole lookup answer false.
struct SQLiteLibrary {
// The type is taken from the declaration in sqlite3.h, so calls through the table are checked by
// the compiler like direct ones. decltype does not evaluate its operand, so naming the function
// here creates no link dependency on SQLite. The leading :: picks the global function rather than
// the member of the same name being declared.
#define DEDERU_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
    // For sqlite3_step this expands to decltype(&::sqlite3_step) sqlite3_step = nullptr; and
    // likewise for each other name.
    DEDERU_SQLITE_FUNCTIONS(DEDERU_SQLITE_MEMBER)
#undef DEDERU_SQLITE_MEMBER

    // Loads SQLite on the first call (from any thread); nullptr when it cannot, with the reason in
    // `error`.
    static const SQLiteLibrary *load(QString *error = nullptr);
    // The functions of the loaded library.
    static const SQLiteLibrary &functions();
};
