#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>

// A TopoJSON topology: shared arcs (delta-encoded, quantized by the topology's transform) and
// objects whose geometries name those arcs by index (~i for arc i run backwards). Points come out
// as (longitude, latitude) in degrees.
class TopoJson final {
public:
    using Line = QList<QPointF>;

    // Null when the data is no topology or an arc is malformed.
    static std::optional<TopoJson> fromJson(const QByteArray &json, QString *error = nullptr);

    int arcCount() const { return int(m_arcs.size()); }
    // Every ring (outer rings and holes) of the object's polygons and multipolygons, closed.
    QList<Line> rings(const QString &objectName) const;
    // The arcs that exactly two of the object's geometries use: the borders between two
    // neighbours, each once.
    QList<Line> arcsSharedByTwo(const QString &objectName) const;

private:
    // Arc indexes of the object's geometries, one list per ring, and per geometry.
    QList<QList<int>> ringArcs(const QJsonObject &geometry) const;
    QJsonObject object(const QString &name) const;
    Line arc(int index) const;

    QList<Line> m_arcs;
    QJsonObject m_objects;
};
