/*
 * Stores a coordinate, a title and a subtitle, which the setters replace and the overridden
 * getters hand out as annotation data.
 */
#pragma once

#include "Annotation.h"

// A plain annotation: a coordinate, a title and a subtitle, as set.
class PointAnnotation : public Annotation {
public:
    PointAnnotation() = default;
    // Explicit, so a bare coordinate never silently becomes an annotation. The subtitle starts
    // empty and is filled only through setSubtitle.
    explicit PointAnnotation(const LocationCoordinate &coordinate, const QString &title = QString())
        : m_coordinate(coordinate), m_title(title)
    {
    }

    LocationCoordinate coordinate() const override { return m_coordinate; }
    void setCoordinate(const LocationCoordinate &coordinate) { m_coordinate = coordinate; }
    QString title() const override { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString subtitle() const override { return m_subtitle; }
    void setSubtitle(const QString &subtitle) { m_subtitle = subtitle; }

private:
    LocationCoordinate m_coordinate;
    QString m_title;
    QString m_subtitle;
};
