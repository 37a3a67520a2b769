#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QVariant>

class KeyedArchiver;
class KeyedUnarchiver;
class WebcamElement;

// The webcam record in a bookmark archive (class "WebcamElement"): the keys it is written under, and
// what an absent or undecodable key reads as. Also reads the boxed values that archives and answers
// hold.
class WebcamElementArchive final {
public:
    // Reads the record the unarchiver stands in; undecodable keys take their defaults.
    static std::shared_ptr<WebcamElement> decode(KeyedUnarchiver &coder);
    static void encode(const WebcamElement &webcam, KeyedArchiver &coder);

    static bool isText(const QVariant &value);
    // The integer value of a boxed number, the fraction cut; nothing for anything else.
    static std::optional<qint64> integerValue(const QVariant &value);

private:
    static QString textOr(const QVariant &value, const QString &fallback);
    static std::optional<double> doubleValue(const QVariant &value);
    static QVariant boxed(const std::optional<qint64> &number);
    static QVariant boxed(const std::optional<double> &number);
    static QVariant boxed(const std::optional<bool> &flag);
    // A directory id stored as a number keeps its identity; anything else undecodable gets a new one.
    static QString decodedIdentity(const QVariant &value);
    // Addresses saved with a name and password in them, before they were taken out when typed: the
    // next save stores the bare addresses and the login in items. Items already stored win over the
    // addresses.
    static void takeCredentialsFromAddress(WebcamElement &webcam);
};
