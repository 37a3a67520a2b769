/*
 * Small text tools: percent encoding and decoding, splitting of key and value lists, number
 * checks, identifiers and clean single-line texts. The number checks walk a NumberScanner over the
 * text and accept it only when nothing but white space is left; they judge the form and not the
 * range. queryDictionary builds on explodeToDictionary and leaves the values encoded, so a caller
 * that needs plain text decodes them afterwards.
 */
#include "StringHelpers.h"

#include <algorithm>

#include <QList>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

namespace {

// A cursor over a number text in the way a scanner reads it: white space is skipped before the
// number and may follow it.
class NumberScanner {
public:
    explicit NumberScanner(const QString &text) : m_text(text) {}

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    void skipSign()
    {
        if (m_pos < m_text.size() && (m_text.at(m_pos) == u'+' || m_text.at(m_pos) == u'-'))
            ++m_pos;
    }
    int skipDigits()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text.at(m_pos) >= u'0' && m_text.at(m_pos) <= u'9')
            ++m_pos;
        return int(m_pos - start);
    }
    // Only the character of the text is lowered, so c must be given in lower case; u'e' then
    // matches "E" as well.
    bool skip(QChar c)
    {
        if (m_pos < m_text.size() && m_text.at(m_pos).toLower() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    qsizetype pos() const { return m_pos; }
    void setPos(qsizetype pos) { m_pos = pos; }
    bool atEndAfterSpace()
    {
        skipSpace();
        return m_pos == m_text.size();
    }

private:
    // A reference, so the text must outlive the scanner.
    const QString &m_text;
    qsizetype m_pos = 0;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QString StringHelpers::URLEncodedString(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Works on bytes, since one character may be spread over several escapes, and reads them as UTF-8
// at the end. A "+" stays a plus. A broken escape or invalid UTF-8 gives a null text.
QString StringHelpers::URLDecodedString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%') {
            bytes.append(utf8.at(i));
            continue;
        }
        // Two more characters must follow the percent sign: "%41" has them and gives 4 * 16 + 1 =
        // 65, the letter A, while "%4" fails.
        if (i + 2 >= utf8.size())
            return {};
        const int high = hexValue(utf8.at(i + 1));
        const int low = hexValue(utf8.at(i + 2));
        if (high < 0 || low < 0)
            return {};
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    // A null text is how failure is told apart from an empty result.
    return decoded.isNull() ? QStringLiteral("") : decoded;
}

QMap<QString, QString> StringHelpers::explodeToDictionary(const QString &text, const QString &innerGlue,
                                                          const QString &outterGlue)
{
    QMap<QString, QString> dictionary;
    const QStringList pieces = text.split(outterGlue);
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(innerGlue);
        // Pieces that do not split into exactly two parts are left out, and a later duplicate key
        // replaces the earlier one: "a=1&b&c=2=3&a=4" gives only a with 4.
        if (parts.size() == 2)
            dictionary.insert(parts.at(0), parts.at(1));
    }
    return dictionary;
}

bool StringHelpers::isInteger(const QString &text)
{
    NumberScanner scanner(text);
    scanner.skipSpace();
    scanner.skipSign();
    return scanner.skipDigits() > 0 && scanner.atEndAfterSpace();
}

bool StringHelpers::isFloat(const QString &text)
{
    NumberScanner scanner(text);
    scanner.skipSpace();
    scanner.skipSign();
    int digits = scanner.skipDigits();
    if (scanner.skip(u'.'))
        digits += scanner.skipDigits();
    // Digits on either side of the point will do, so "5." and ".5" pass and "." alone does not.
    if (digits == 0)
        return false;
    // Going back here leaves the "e" unread, so the final check refuses "4e"; without it the
    // scanner would stand at the end and accept the text.
    const qsizetype beforeExponent = scanner.pos();
    if (scanner.skip(u'e')) {
        scanner.skipSign();
        if (scanner.skipDigits() == 0)
            scanner.setPos(beforeExponent); // "4e" reads as 4 followed by a stray "e"
    }
    return scanner.atEndAfterSpace();
}

QString StringHelpers::stringWithNewUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QMap<QString, QString> StringHelpers::queryDictionary(const QUrl &url)
{
    if (!url.hasQuery())
        return {};
    // Splitting the encoded form keeps an escaped "&" or "=" inside a value from being taken for a
    // separator.
    return explodeToDictionary(url.query(QUrl::FullyEncoded), QStringLiteral("="), QStringLiteral("&"));
}

QString StringHelpers::singleLineText(const QString &text, qsizetype maxLength)
{
    // Whole code points are kept, so the length counts an emoji of two UTF-16 units as one and the
    // cut never splits it.
    QList<char32_t> kept;
    bool blank = false;
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        // These vanish without leaving a blank: a zero-width space between "a" and "b" gives "ab".
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            continue;
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Separator_Space:
            // The blank is only noted here and written before the next kept character. Runs of
            // white space and control characters thus become one blank, and none stands at the
            // start or the end.
            blank = !kept.isEmpty();
            continue;
        default:
            break;
        }
        if (blank)
            kept.append(U' ');
        blank = false;
        kept.append(c);
    }
    if (kept.size() > maxLength) {
        // The ellipsis takes one place of maxLength: "abc def" cut to 5 keeps "abc ", loses the
        // blank and becomes "abc" with the ellipsis. For a maxLength of 0 the ellipsis still
        // remains.
        kept.resize(std::max<qsizetype>(maxLength - 1, 0));
        while (!kept.isEmpty() && kept.last() == U' ')
            kept.removeLast();
        kept.append(U'\u2026');
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}
