/*
 * Wraps QLibrary and keeps a failed load's message, which resolve() does not overwrite.
 */
#include "SystemLibrary.h"

SystemLibrary::SystemLibrary(const char *library) : m_library(QString::fromLatin1(library)) {}

bool SystemLibrary::load()
{
    if (m_library.load())
        return true;
    m_error = m_library.errorString();
    return false;
}
