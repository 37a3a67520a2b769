/*
 * Stores a search entry in a keyed archive, reads it back, and converts its coordinates between
 * the stored text, longitude first, and the typed one, latitude first. positionOfCoordinates is
 * the one judge of a coordinates text: decoding, display and typed input all go through it, so a
 * change there alters what each of them accepts. The key texts are the archive's format; renaming
 * one would lose that field in lists already saved.
 */
#include "SearchLocationElement.h"

#include "Foundation/KeyedArchiver.h"

#include "Global.h"
#include "StringHelpers.h"

namespace {

const QString kNameKey = QStringLiteral("name");
const QString kCountryKey = QStringLiteral("country");
const QString kCoordinatesKey = QStringLiteral("coordinates");
const QString kCountryCodeKey = QStringLiteral("countrycode");
const QString kTextSearchKey = QStringLiteral("textsearch");

// A value of any type but text reads as an empty text, so one damaged field does not cost the
// whole entry.
QString decodeText(KeyedUnarchiver &coder, const QString &key)
{
    const QVariant value = Global::safeDecode(coder, key);
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("");
}

// An absent text is archived as nil, as the platform's archiver writes an unset field.
QVariant textOrNil(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

std::shared_ptr<SearchLocationElement> SearchLocationElement::initWithCoder(KeyedUnarchiver &coder)
{
    auto element = std::make_shared<SearchLocationElement>();
    element->m_countryCode = decodeText(coder, kCountryCodeKey);
    element->m_coordinates = decodeText(coder, kCoordinatesKey);
    // A stored place off the earth would be searched and mapped again each time it is chosen.
    if (!element->m_coordinates.isEmpty() && !positionOfCoordinates(element->m_coordinates))
        element->m_coordinates = QStringLiteral("");
    element->m_country = decodeText(coder, kCountryKey);
    const QVariant textSearch = Global::safeDecode(coder, kTextSearchKey);
    // Anything but a number becomes 0, which is KindPlace. A decoded entry therefore has a kind
    // set even when it was archived without one, and kind() answers the same in both cases.
    element->m_textSearch = Global::isNumber(textSearch) ? textSearch.toLongLong() : 0;
    element->m_name = decodeText(coder, kNameKey);
    return element;
}

KeyedUnarchiver::Factory SearchLocationElement::archiveFactory()
{
    return [](KeyedUnarchiver &coder) -> KeyedObject { return initWithCoder(coder); };
}

void SearchLocationElement::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeObject(textOrNil(m_name), kNameKey);
    coder.encodeObject(textOrNil(m_country), kCountryKey);
    coder.encodeObject(textOrNil(m_coordinates), kCoordinatesKey);
    coder.encodeObject(textOrNil(m_countryCode), kCountryCodeKey);
    coder.encodeObject(m_textSearch ? QVariant(*m_textSearch) : QVariant(), kTextSearchKey);
}

std::optional<SearchLocationElement::Position> SearchLocationElement::positionOfCoordinates(const QString &coordinates)
{
    const QStringList parts = coordinates.split(QLatin1Char(','));
    if (parts.size() != 2 || !StringHelpers::isFloat(parts.at(0)) || !StringHelpers::isFloat(parts.at(1)))
        return std::nullopt;
    // QString::toDouble reads the C locale and fails on a number too large for a double.
    bool latitudeRead = false;
    bool longitudeRead = false;
    // Position lists latitude first while the text has it second, hence the swapped indexes:
    // "2.35,48.85" gives latitude 48.85 and longitude 2.35.
    const Position position{parts.at(1).trimmed().toDouble(&latitudeRead), parts.at(0).trimmed().toDouble(&longitudeRead)};
    if (!latitudeRead || !longitudeRead || !Global::isOnEarth(position.latitude, position.longitude))
        return std::nullopt;
    return position;
}

// "2.35,48.85" becomes "48.850000, 2.350000"; a text that is no position comes back unchanged.
QString SearchLocationElement::typedTextOfCoordinates(const QString &coordinates)
{
    const std::optional<Position> position = positionOfCoordinates(coordinates);
    if (!position)
        return coordinates;
    return QString::number(position->latitude, 'f', 6) + QStringLiteral(", ") + QString::number(position->longitude, 'f', 6);
}

std::optional<QString> SearchLocationElement::coordinatesOfTypedText(const QString &text)
{
    QStringList parts = text.trimmed().split(QLatin1Char(','));
    // Without exactly one comma the text is split at blanks, runs of which simplified has made
    // single. "48,85 2,35" gets here too, but its parts still hold commas, so
    // positionOfCoordinates refuses it.
    if (parts.size() != 2)
        parts = text.simplified().split(QLatin1Char(' '));
    if (parts.size() != 2)
        return std::nullopt;
    // The digits stay as typed, only swapped and trimmed: "48.85, 2.35" becomes "2.35,48.85".
    const QString coordinates = parts.at(1).trimmed() + QLatin1Char(',') + parts.at(0).trimmed();
    if (!positionOfCoordinates(coordinates))
        return std::nullopt;
    return coordinates;
}

// Coordinates are compared as text, so "2.5,48" and "2.50,48" are different searches. An absent
// text equals an empty one here, which matters because decoding turns the first into the second.
bool SearchLocationElement::isSameSearch(const SearchLocationElement &other) const
{
    return m_name == other.m_name && m_country == other.m_country && m_coordinates == other.m_coordinates
           && kind() == other.kind();
}
