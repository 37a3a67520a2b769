/*
 * Parses a topology, in which shapes are lists of indexes into a common table of arcs, and puts
 * the shapes back together. fromJson() decodes the arcs into absolute positions once and keeps the
 * objects as JSON, to be walked on request. rings() joins arcs into closed outlines for filling,
 * while arcsSharedByTwo() counts which geometries use an arc to find the lines between neighbours.
 * Both go through ringArcs(), which hides the difference between the two polygon types.
 */
#include "TopoJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Both types come out in the nesting of a MultiPolygon: polygons, then rings, then arc indexes.
// Any other type gives an empty array and so adds no rings.
QJsonArray polygonsOf(const QJsonObject &geometry)
{
    const QString type = geometry.value(QLatin1String("type")).toString();
    const QJsonArray arcs = geometry.value(QLatin1String("arcs")).toArray();
    if (type == QLatin1String("Polygon")) {
        // Not QJsonArray{arcs}: compilers differ on whether that copies arcs or wraps it.
        QJsonArray polygons;
        polygons.append(arcs);
        return polygons;
    }
    if (type == QLatin1String("MultiPolygon"))
        return arcs;
    return {};
}

} // namespace

std::optional<TopoJson> TopoJson::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    const QJsonObject root = document.object();
    // Text that is not valid JSON gives an empty root object and ends here too, with the parser's
    // message in the error.
    if (root.value(QLatin1String("type")).toString() != QLatin1String("Topology")) {
        setError(error, QStringLiteral("no topology: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    // Without a transform the positions are absolute and not delta-encoded.
    const QJsonObject transform = root.value(QLatin1String("transform")).toObject();
    const bool quantized = !transform.isEmpty();
    const QJsonArray scale = transform.value(QLatin1String("scale")).toArray();
    const QJsonArray translate = transform.value(QLatin1String("translate")).toArray();
    const double scaleX = quantized ? scale.at(0).toDouble() : 1, scaleY = quantized ? scale.at(1).toDouble() : 1;
    const double moveX = translate.at(0).toDouble(), moveY = translate.at(1).toDouble();

    TopoJson topology;
    const QJsonArray arcs = root.value(QLatin1String("arcs")).toArray();
    topology.m_arcs.reserve(arcs.size());
    for (const QJsonValue &arcValue : arcs) {
        const QJsonArray positions = arcValue.toArray();
        if (positions.size() < 2) {
            setError(error, QStringLiteral("an arc of fewer than two positions"));
            return std::nullopt;
        }
        Line line;
        line.reserve(positions.size());
        // The sums start anew for each arc: its first position is absolute, the later ones are
        // steps from the one before. With scale 0.5 and translation 10, the x values 4, 2, -1 add
        // up to 4, 6, 5 and give 12, 13, 12.5.
        double x = 0, y = 0;
        for (const QJsonValue &positionValue : positions) {
            const QJsonArray position = positionValue.toArray();
            if (position.size() < 2) {
                setError(error, QStringLiteral("a position without two numbers"));
                return std::nullopt;
            }
            if (quantized) {
                x += position.at(0).toDouble();
                y += position.at(1).toDouble();
                line.append({x * scaleX + moveX, y * scaleY + moveY});
            } else {
                line.append({position.at(0).toDouble(), position.at(1).toDouble()});
            }
        }
        topology.m_arcs.append(line);
    }
    topology.m_objects = root.value(QLatin1String("objects")).toObject();
    return topology;
}

QJsonObject TopoJson::object(const QString &name) const
{
    return m_objects.value(name).toObject();
}

TopoJson::Line TopoJson::arc(int index) const
{
    // A negative index means the arc run backwards, as its bitwise complement: -1 is arc 0
    // reversed and -3 is arc 2 reversed. A plain minus sign could not mark arc 0. An index outside
    // the table gives an empty line.
    const int real = index < 0 ? ~index : index;
    if (real < 0 || real >= m_arcs.size())
        return {};
    Line line = m_arcs.at(real);
    if (index < 0)
        std::reverse(line.begin(), line.end());
    return line;
}

// Outer rings and holes of all the polygons land in one flat list, so the result no longer tells
// which ring belongs to which polygon.
QList<QList<int>> TopoJson::ringArcs(const QJsonObject &geometry) const
{
    QList<QList<int>> rings;
    for (const QJsonValue &polygon : polygonsOf(geometry)) {
        for (const QJsonValue &ringValue : polygon.toArray()) {
            QList<int> ring;
            for (const QJsonValue &index : ringValue.toArray())
                ring.append(index.toInt());
            rings.append(ring);
        }
    }
    return rings;
}

QList<TopoJson::Line> TopoJson::rings(const QString &objectName) const
{
    QList<Line> rings;
    const QJsonObject collection = object(objectName);
    QJsonArray geometries = collection.value(QLatin1String("geometries")).toArray();
    // An object may be a single geometry instead of a collection, and is then treated as a list of
    // one. An empty collection also comes this way and yields no rings, as its type is no polygon.
    if (geometries.isEmpty())
        geometries.append(collection);
    for (const QJsonValue &geometry : geometries) {
        for (const QList<int> &indexes : ringArcs(geometry.toObject())) {
            Line ring;
            for (int index : indexes) {
                const Line part = arc(index);
                // Consecutive arcs share their joining position.
                ring.append(ring.isEmpty() ? part : part.mid(1));
            }
            // Fewer than three positions enclose no area.
            if (ring.size() >= 3)
                rings.append(ring);
        }
    }
    return rings;
}

QList<TopoJson::Line> TopoJson::arcsSharedByTwo(const QString &objectName) const
{
    QList<int> users(m_arcs.size(), 0);
    const QJsonArray geometries = object(objectName).value(QLatin1String("geometries")).toArray();
    for (const QJsonValue &geometry : geometries) {
        // A set, so that a geometry using an arc in several of its rings counts once. Both
        // directions fold to one number, since neighbours may run their common arc in opposite
        // ways: 5 and -6 are both arc 5.
        QSet<int> used;
        for (const QList<int> &ring : ringArcs(geometry.toObject())) {
            for (int index : ring)
                used.insert(index < 0 ? ~index : index);
        }
        for (int index : used) {
            if (index >= 0 && index < users.size())
                ++users[index];
        }
    }
    QList<Line> shared;
    for (int index = 0; index < users.size(); ++index) {
        // An arc with one user has no other geometry on its far side, so it is an outer edge and
        // is left out. The shared arcs come in the direction they are stored in.
        if (users.at(index) == 2)
            shared.append(m_arcs.at(index));
    }
    return shared;
}
