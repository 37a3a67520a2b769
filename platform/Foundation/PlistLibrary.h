#pragma once

#include <QString>

#include <plist/plist.h>

// The functions of libplist the program calls, each named as libplist names it. libplist reads and
// writes the XML form of property lists (the binary form has readers of the program's own) and is
// loaded when the first XML list or settings page is read: no start maps it. Call through
// PlistLibrary::functions() only on a tree PropertyListReader made, which proves it loaded.
#define DEDERU_PLIST_FUNCTIONS(F)                                                                                      \
    F(plist_array_get_item)                                                                                            \
    F(plist_array_get_size)                                                                                            \
    F(plist_dict_get_item)                                                                                             \
    F(plist_free)                                                                                                      \
    F(plist_from_bin)                                                                                                  \
    F(plist_from_xml)                                                                                                  \
    F(plist_get_bool_val)                                                                                              \
    F(plist_get_node_type)                                                                                             \
    F(plist_get_real_val)                                                                                              \
    F(plist_get_string_val)                                                                                            \
    F(plist_get_uint_val)                                                                                              \
    F(plist_to_bin)                                                                                                    \
    F(plist_to_bin_free)

struct PlistLibrary {
#define DEDERU_PLIST_MEMBER(name) decltype(&::name) name = nullptr;
    DEDERU_PLIST_FUNCTIONS(DEDERU_PLIST_MEMBER)
#undef DEDERU_PLIST_MEMBER

    // Loads libplist on the first call (from any thread); nullptr when it cannot, with the reason in
    // `error`.
    static const PlistLibrary *load(QString *error = nullptr);
    // The functions of the loaded library.
    static const PlistLibrary &functions();
};
