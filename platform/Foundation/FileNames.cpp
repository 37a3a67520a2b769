/*
 * Turns an outside text into one file name in passes whose order matters: unsafe characters become
 * blanks, dot runs shrink, blanks collapse and the ends are trimmed, and only then is the length
 * cut. The fallback comes back exactly as given.
 */
#include "FileNames.h"

namespace {

bool isUnsafe(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
        || c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line
        || c.category() == QChar::Separator_Paragraph;
}

QString trimmedOfDotsAndBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto strip = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    while (start < end && strip(text.at(start)))
        ++start;
    while (end > start && strip(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString FileNames::sanitized(const QString &name, const QString &fallback)
{
    QString text;
    text.reserve(name.size());
    for (const QChar c : name)
        text.append(isUnsafe(c) ? QLatin1Char(' ') : c);
    // One pass only halves a run: "...." becomes "..", and the next pass makes it ".".
    while (text.contains(QLatin1String("..")))
        text.replace(QLatin1String(".."), QLatin1String("."));
    text = trimmedOfDotsAndBlanks(text.simplified());
    if (text.size() > kMaxLength) {
        qsizetype cut = kMaxLength;
        // Cutting between the halves of a surrogate pair would leave a broken character.
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        // The cut may expose a new dot or blank at the end.
        text = trimmedOfDotsAndBlanks(text.left(cut));
    }
    return text.isEmpty() ? fallback : text;
}
