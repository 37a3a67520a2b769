#include "FastJsonReading.h"

#include <QStringDecoder>

bool FastJsonReading::mayReadOtherwise(const QByteArray &text)
{
    static constexpr std::string_view kZeros("0000000000000000000000000000000000000000");
    constexpr int kLongDigitRun = 18;
    const std::string_view bytes(text.constData(), std::size_t(text.size()));
    for (std::size_t at = bytes.find('-'); at != std::string_view::npos; at = bytes.find('-', at + 1)) {
        if (at > 0 && (bytes[at - 1] == 'e' || bytes[at - 1] == 'E') && at + 1 < bytes.size() && bytes[at + 1] >= '0'
            && bytes[at + 1] <= '9')
            return true;
    }
    int digits = 0;
    for (const char c : bytes) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits >= kLongDigitRun)
            return true;
    }
    return bytes.find(kZeros) != std::string_view::npos || hasInnerByteOrderMark(text);
}

bool FastJsonReading::hasInnerByteOrderMark(const QByteArray &text)
{
    return text.indexOf("\xEF\xBB\xBF", 1) >= 0;
}

QString FastJsonReading::text(std::string_view utf8)
{
    // A mark opening a text here was written escaped ("\ufeff…"), which Qt's reader keeps: raw ones
    // are left to that reader. fromUtf8 would drop it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}
