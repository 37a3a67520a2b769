#include "FastJsonReading.h"

#include <QStringDecoder>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the bytes hold a run of at least `run` digits. Such a run covers a multiple of run - 1, so
// only the bytes there are looked at, and the runs through those measured: every answer passes here,
// and a byte by byte walk cost as much as a tenth of its whole parse.
bool hasDigitRun(std::string_view bytes, std::size_t run)
{
    const std::size_t stride = run - 1;
    for (std::size_t at = 0; at < bytes.size(); at += stride) {
        if (!isDigit(bytes[at]))
            continue;
        std::size_t first = at;
        while (first > 0 && isDigit(bytes[first - 1]))
            --first;
        std::size_t end = at + 1;
        while (end < bytes.size() && isDigit(bytes[end]) && end - first < run)
            ++end;
        if (end - first >= run)
            return true;
        // The run ends before the next byte looked at, or reaches it and is measured there again.
    }
    return false;
}

} // namespace

bool FastJsonReading::mayReadOtherwise(const QByteArray &text)
{
    // A run of 40 zeros, where a number too small for a double could hide, is a run of digits too.
    constexpr std::size_t kLongDigitRun = 18;
    const std::string_view bytes(text.constData(), std::size_t(text.size()));
    for (std::size_t at = bytes.find('-'); at != std::string_view::npos; at = bytes.find('-', at + 1)) {
        if (at > 0 && (bytes[at - 1] == 'e' || bytes[at - 1] == 'E') && at + 1 < bytes.size() && isDigit(bytes[at + 1]))
            return true;
    }
    return hasDigitRun(bytes, kLongDigitRun) || hasInnerByteOrderMark(text);
}

bool FastJsonReading::hasInnerByteOrderMark(const QByteArray &text)
{
    // Looked for by its first byte, which only the rarest characters share: QByteArray's search of
    // a three-byte pattern hashes every byte, and took an eighth of a directory answer's parse.
    static constexpr std::string_view kMark("\xEF\xBB\xBF");
    return std::string_view(text.constData(), std::size_t(text.size())).find(kMark, 1) != std::string_view::npos;
}

QString FastJsonReading::text(std::string_view utf8)
{
    // A mark opening a text here was written escaped ("\ufeff…"), which Qt's reader keeps: raw ones
    // are left to that reader. fromUtf8 would drop it.
    static constexpr std::string_view kMark("\xEF\xBB\xBF");
    if (!utf8.starts_with(kMark))
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}
