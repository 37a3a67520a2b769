#pragma once

#include <QString>

// What a reverse geocoding names at a position. Parts the service does not know are empty.
struct Placemark final {
    double latitude = 0;
    double longitude = 0;
    // The whole name as the service writes it.
    QString name;
    // The city, town or village.
    QString locality;
    QString administrativeArea;
    QString country;
    QString ISOcountryCode; // upper case
};
