#include "CommaDecimalLocale.h"

#include <clocale>

CommaDecimalLocale::CommaDecimalLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // LC_ALL's query names every category, so the whole state comes back as it was.
    if (const char *before = std::setlocale(LC_ALL, nullptr))
        m_cBefore = before;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name)) {
            // A locale that exists but writes a point would prove nothing.
            m_cLibrary = *std::localeconv()->decimal_point == ',';
            break;
        }
    }
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    QLocale::setDefault(m_qtBefore);
    std::setlocale(LC_ALL, m_cBefore.isEmpty() ? "C" : m_cBefore.constData());
}

const char *CommaDecimalLocale::missingMessage()
{
    return "the C library has no comma-decimal locale (de_DE.UTF-8 is not generated; scripts/setup generates it), "
           "so formatting through printf or strtod cannot be checked";
}
