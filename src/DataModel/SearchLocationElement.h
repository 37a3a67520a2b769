#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "Foundation/KeyedCodable.h"
#include "Foundation/KeyedUnarchiver.h"

// One place result or one search-history entry. A null QString stands for an absent text.
class SearchLocationElement final : public KeyedCodable {
    Q_DISABLE_COPY_MOVE(SearchLocationElement)

public:
    static constexpr const char *kArchiveClassName = "SearchLocationElement";

    // Field `textSearch`.
    enum Kind : int {
        KindPlace = 0,
        KindText = 1,
    };

    struct Position {
        double latitude = 0;
        double longitude = 0;
    };

    SearchLocationElement() = default;
    ~SearchLocationElement() override = default;

    // Reads the entry the unarchiver stands in; undecodable keys take their defaults.
    static std::shared_ptr<SearchLocationElement> initWithCoder(KeyedUnarchiver &coder);
    static KeyedUnarchiver::Factory archiveFactory();

    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClassName); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    // ISO code, only for a place that is a country itself.
    QString countryCode() const { return m_countryCode; }
    void setCountryCode(const QString &countryCode) { m_countryCode = countryCode; }
    // Longitude, a comma, latitude; "" for a text entry.
    QString coordinates() const { return m_coordinates; }
    void setCoordinates(const QString &coordinates) { m_coordinates = coordinates; }
    // The country, the country, a comma, a blank and the region, or the region alone.
    QString country() const { return m_country; }
    void setCountry(const QString &country) { m_country = country; }
    std::optional<qint64> textSearch() const { return m_textSearch; }
    void setTextSearch(std::optional<qint64> textSearch) { m_textSearch = textSearch; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // The position of a coordinates text, longitude first: nothing unless both are decimal numbers
    // of a place on the earth.
    static std::optional<Position> positionOfCoordinates(const QString &coordinates);
    // Coordinates ("longitude,latitude") as a person reads and types them: "latitude, longitude".
    static QString typedTextOfCoordinates(const QString &coordinates);
    // A typed "latitude, longitude" (or "latitude longitude") as coordinates; none for other text
    // or a point off the earth.
    static std::optional<QString> coordinatesOfTypedText(const QString &text);

    // The kind; an entry without one counts as a place.
    qint64 kind() const { return m_textSearch.value_or(KindPlace); }
    // The same search for the history: name, country, coordinates and kind; the country code does
    // not count.
    bool isSameSearch(const SearchLocationElement &other) const;

private:
    QString m_countryCode;
    QString m_coordinates;
    QString m_country;
    std::optional<qint64> m_textSearch;
    QString m_name;
};
