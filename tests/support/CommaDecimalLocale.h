#pragma once

#include <QByteArray>
#include <QLocale>

// A German desktop for the life of the object: Qt's default locale and the C library's (printf,
// strtod and the streams read and write "47,5"), both put back afterwards. The C library's needs
// de_DE.UTF-8 generated on the machine (scripts/setup does); cLibrary() tells whether it took.
class CommaDecimalLocale final {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale &) = delete;
    CommaDecimalLocale &operator=(const CommaDecimalLocale &) = delete;

    bool cLibrary() const { return m_cLibrary; }
    // For QSKIP when the C library's locale is missing.
    static const char *missingMessage();

private:
    QLocale m_qtBefore;
    QByteArray m_cBefore;
    bool m_cLibrary = false;
};
