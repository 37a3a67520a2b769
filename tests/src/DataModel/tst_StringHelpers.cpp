/*
 * Checks the string helpers, mostly with tables: a _data function adds the rows, and Qt Test runs
 * the slot of the same name once for each of them. The rows pin down edge cases of
 * percent-encoding, of splitting text and URL queries into dictionaries, of recognising numbers,
 * and of squeezing text into one short line. A test slot reads its columns by name with QFETCH, so
 * names and types must match those given to addColumn.
 */
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "DataModel/StringHelpers.h"

using Dictionary = QMap<QString, QString>;

class tst_StringHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void urlEncoded_data();
    void urlEncoded();
    void urlDecoded_data();
    void urlDecoded();
    void encodeDecodeRoundTrip();
    void explodeToDictionary_data();
    void explodeToDictionary();
    void queryDictionary_data();
    void queryDictionary();
    void isInteger_data();
    void isInteger();
    void isFloat_data();
    void isFloat();
    void newUuid();
    void singleLineText_data();
    void singleLineText();
};

void tst_StringHelpers::urlEncoded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("unreserved stay") << "Az09-._~" << "Az09-._~";
    QTest::newRow("blank") << "a b" << "a%20b";
    // Each character becomes a percent sign and two upper-case hex digits of its code, as "!"
    // (0x21) becomes %21. The percent sign is escaped too, to %25, or decoding would take it for
    // the start of an escape.
    QTest::newRow("reserved escaped") << "!*'();:@&=+$,/?%#[]"
                                      << "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D";
    // The letter ü is two bytes in UTF-8, C3 and BC, and each byte gets its own escape.
    QTest::newRow("utf-8") << QString::fromUtf8("Zürich") << "Z%C3%BCrich";
    QTest::newRow("address") << "http://cam.example.org/a?b=c" << "http%3A%2F%2Fcam.example.org%2Fa%3Fb%3Dc";
}

void tst_StringHelpers::urlEncoded()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(StringHelpers::URLEncodedString(text), encoded);
}

void tst_StringHelpers::urlDecoded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<bool>("fails");
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("blank") << "a%20b" << "a b" << false;
    // Unlike in form data, a plus is not read as a blank.
    QTest::newRow("plus stays") << "a+b" << "a+b" << false;
    QTest::newRow("utf-8 upper") << "Z%C3%BCrich" << QString::fromUtf8("Zürich") << false;
    QTest::newRow("utf-8 lower") << "Z%c3%bcrich" << QString::fromUtf8("Zürich") << false;
    // Letters that were not escaped pass through unchanged.
    QTest::newRow("plain non-ascii") << QString::fromUtf8("Zürich") << QString::fromUtf8("Zürich") << false;
    QTest::newRow("bad hex") << "a%zzb" << "" << true;
    QTest::newRow("cut escape") << "abc%4" << "" << true;
    QTest::newRow("lone percent") << "100%" << "" << true;
    // Both escapes are well formed, but the bytes FF and FE do not occur in UTF-8, so the result
    // cannot be text.
    QTest::newRow("no utf-8") << "%FF%FE" << "" << true;
}

void tst_StringHelpers::urlDecoded()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QFETCH(bool, fails);
    const QString result = StringHelpers::URLDecodedString(text);
    // A null string reports failure. Empty input must therefore give an empty string that is not
    // null, which the "empty" row checks.
    QCOMPARE(result.isNull(), fails);
    if (!fails)
        QCOMPARE(result, decoded);
}

void tst_StringHelpers::encodeDecodeRoundTrip()
{
    // The percent sign at the end would be a broken escape if encoding left it as it is, and
    // decoding would then return null.
    const QString text = QString::fromUtf8("http://user:pa ss@h/ä?x=1&y=[2]#frag%");
    QCOMPARE(StringHelpers::URLDecodedString(StringHelpers::URLEncodedString(text)), text);
}

void tst_StringHelpers::explodeToDictionary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<QString>("outer");
    QTest::addColumn<Dictionary>("expected");
    // The inner glue parts key from value, the outer one parts the pieces. "url=" splits into two
    // parts and keeps its empty value; "x" has only one part and is left out.
    QTest::newRow("pieces") << "id=12&url=&x" << "=" << "&" << Dictionary{{"id", "12"}, {"url", ""}};
    QTest::newRow("three parts skipped") << "k=v=w&a=b" << "=" << "&" << Dictionary{{"a", "b"}};
    QTest::newRow("later key wins") << "a=1&a=2" << "=" << "&" << Dictionary{{"a", "2"}};
    QTest::newRow("empty text") << "" << "=" << "&" << Dictionary{};
    // An empty key is kept like any other; only the number of parts decides whether a piece
    // counts.
    QTest::newRow("empty key") << "=v" << "=" << "&" << Dictionary{{"", "v"}};
    QTest::newRow("long glue") << "a::1;;b::2" << "::" << ";;" << Dictionary{{"a", "1"}, {"b", "2"}};
}

void tst_StringHelpers::explodeToDictionary()
{
    QFETCH(QString, text);
    QFETCH(QString, inner);
    QFETCH(QString, outer);
    // The alias is needed because QFETCH is a macro and would split a type written with a comma
    // into two arguments.
    QFETCH(Dictionary, expected);
    QCOMPARE(StringHelpers::explodeToDictionary(text, inner, outer), expected);
}

void tst_StringHelpers::queryDictionary_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<Dictionary>("expected");
    QTest::newRow("pieces") << QUrl("dederu://?id=12&url=&x") << Dictionary{{"id", "12"}, {"url", ""}};
    // Escapes are left in the values, so a caller that needs the address has to decode it. An
    // escaped & or = inside a value is thus not mistaken for glue.
    QTest::newRow("values stay encoded")
        << QUrl("dederu://?url=http%3A%2F%2Fcam.example.org%2Fimage.jpg")
        << Dictionary{{"url", "http%3A%2F%2Fcam.example.org%2Fimage.jpg"}};
    QTest::newRow("no query") << QUrl("http://example.org/path") << Dictionary{};
    QTest::newRow("fragment is no query") << QUrl("http://example.org/?a=1#b=2") << Dictionary{{"a", "1"}};
}

void tst_StringHelpers::queryDictionary()
{
    QFETCH(QUrl, url);
    QFETCH(Dictionary, expected);
    QCOMPARE(StringHelpers::queryDictionary(url), expected);
}

void tst_StringHelpers::isInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("integer");
    QTest::newRow("leading blank") << " 42" << true;
    QTest::newRow("trailing letter") << "42a" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank only") << "  " << false;
    QTest::newRow("negative") << "-7" << true;
    QTest::newRow("plus") << "+7" << true;
    QTest::newRow("sign only") << "-" << false;
    QTest::newRow("white space around") << "\n\t42 \n" << true;
    QTest::newRow("inner blank") << "4 2" << false;
    QTest::newRow("fraction") << "4.5" << false;
    // Larger than 2147483647, so a conversion to a 32-bit int would wrongly refuse it.
    QTest::newRow("beyond 32 bits") << "12345678901" << true;
    // The answer is about the form of the text. True does not promise that the number fits an
    // integer type.
    QTest::newRow("beyond 64 bits") << "123456789012345678901234567890" << true;
    // Starts with the digit 0, so a check that stops reading at the first letter would accept it.
    QTest::newRow("uuid") << "0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44" << false;
}

void tst_StringHelpers::isInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, integer);
    QCOMPARE(StringHelpers::isInteger(text), integer);
}

void tst_StringHelpers::isFloat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isFloat");
    QTest::newRow("fraction") << "4.5" << true;
    // Integers count as floats too, so isFloat alone does not tell the two apart.
    QTest::newRow("integer") << "4" << true;
    QTest::newRow("leading point") << ".5" << true;
    QTest::newRow("trailing point") << "4." << true;
    QTest::newRow("exponent") << "-1.5e3" << true;
    QTest::newRow("signed exponent") << "2E-4" << true;
    QTest::newRow("blanks") << " 4.5 " << true;
    // An exponent needs at least one digit after the e.
    QTest::newRow("bare exponent") << "1e" << false;
    QTest::newRow("point only") << "." << false;
    QTest::newRow("two points") << "1.2.3" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("word") << "abc" << false;
    QTest::newRow("comma decimal") << "4,5" << false;
}

void tst_StringHelpers::isFloat()
{
    QFETCH(QString, text);
    QFETCH(bool, isFloat);
    QCOMPARE(StringHelpers::isFloat(text), isFloat);
}

void tst_StringHelpers::newUuid()
{
    // Upper-case hex digits in groups of 8, 4, 4, 4 and 12, without the braces that
    // QUuid::toString adds by default.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = StringHelpers::stringWithNewUUID();
    const QString second = StringHelpers::stringWithNewUUID();
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void tst_StringHelpers::singleLineText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line"); // at most 10 characters
    QTest::newRow("plain") << "Garden" << "Garden";
    // The pair \r\n gives one blank, not two.
    QTest::newRow("line breaks") << "a\nb\r\nc" << "a b c";
    QTest::newRow("line and paragraph separators") << QString::fromUtf8("a\u2028b\u2029c") << "a b c";
    QTest::newRow("controls and blanks around") << "\t\x01 a \x7f" << "a";
    // The direction marks vanish without leaving a blank, so "exe.gnp" and "x" join up.
    QTest::newRow("bidi override and isolate") << QString::fromUtf8("\u202Eexe.gnp\u202C\u2067x\u2069") << "exe.gnpx";
    QTest::newRow("zero-width characters") << QString::fromUtf8("a\u200Bb\u200Dc\uFEFF") << "abc";
    // Twelve characters are over the limit of 10: nine are kept and the ellipsis is the tenth.
    QTest::newRow("cut with an ellipsis") << "abcdefghijkl" << QString::fromUtf8("abcdefghi\u2026");
    // The first nine characters end in a blank, which is dropped before the ellipsis is added, so
    // the line has nine characters instead of ten.
    QTest::newRow("no blank before the ellipsis") << "abcdefgh jkl" << QString::fromUtf8("abcdefgh\u2026");
    QTest::newRow("characters beyond 16 bits count once") << QString::fromUtf8("\U0001F600\U0001F600\U0001F600") << QString::fromUtf8("\U0001F600\U0001F600\U0001F600");
    QTest::newRow("nothing left") << "\n\u200E" << "";
}

void tst_StringHelpers::singleLineText()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(StringHelpers::singleLineText(text, 10), line);
}

QTEST_GUILESS_MAIN(tst_StringHelpers)
#include "tst_StringHelpers.moc"
