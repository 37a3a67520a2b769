#pragma once

#include <QMap>
#include <QString>

class QUrl;

// Text and address operations shared by the model, the link handler and the directory requests.
class StringHelpers final {
public:
    StringHelpers() = delete;

    // Percent-encodes the UTF-8 bytes of the text; only letters, digits and "-._~" stay as they are,
    // so "!*'();:@&=+$,/?%#[]" are escaped too.
    static QString URLEncodedString(const QString &text);
    // Replaces every percent escape by the UTF-8 character it encodes ("+" stays "+"). A "%" not
    // followed by two hexadecimal digits, or escapes that are no valid UTF-8, give a null QString.
    static QString URLDecodedString(const QString &text);
    // Cuts the text at every outer glue, each piece at the inner glue; a piece of exactly two parts
    // adds first -> second (a later key replaces an earlier one), other pieces are skipped.
    static QMap<QString, QString> explodeToDictionary(const QString &text, const QString &innerGlue,
                                                      const QString &outterGlue);
    // A whole integer of any length, optionally signed, with nothing but white space around it.
    static bool isInteger(const QString &text);
    // The same for a decimal floating-point number (fraction and exponent optional).
    static bool isFloat(const QString &text);
    // A new random UUID in its 36-character upper-case form.
    static QString stringWithNewUUID();
    // The address's query cut at "&" and "="; the values stay percent-encoded.
    static QMap<QString, QString> queryDictionary(const QUrl &url);
    // An outside text for one line of a message: line breaks, other control characters and white
    // space become one blank, format characters (bidirectional overrides and isolates, zero-width
    // joiners) go, and a text longer than `maxLength` characters is cut there with an ellipsis.
    static QString singleLineText(const QString &text, qsizetype maxLength);
};
