#pragma once

#include <compare>
#include <functional>

#include <QExplicitlySharedDataPointer>
#include <QMutex>
#include <QSharedData>
#include <QString>

// A point in a hybrid logical clock: wall-clock milliseconds, a counter for events within one
// millisecond (or while the wall clock lags behind what was seen), and the node that made it. The
// order is total, so two nodes never make "equal" stamps by chance.
struct HlcStamp {
    // The node's name, shared by every stamp made from one handle: a replica holds three stamps per
    // element and a handful of nodes, so a stamp carries one pointer, not a string of its own.
    class Node {
    public:
        Node() = default;
        Node(const QString &name) : m_d(name.isNull() ? nullptr : new Data{{}, name}) {}

        const QString &name() const { return m_d ? m_d->name : null(); }
        operator const QString &() const { return name(); }
        bool isEmpty() const { return name().isEmpty(); }

        friend bool operator==(const Node &a, const Node &b) { return a.m_d == b.m_d || a.name() == b.name(); }
        friend bool operator==(const Node &a, const QString &b) { return a.name() == b; }
        friend std::strong_ordering operator<=>(const Node &a, const Node &b)
        {
            if (a.m_d == b.m_d)
                return std::strong_ordering::equal;
            const int c = QString::compare(a.name(), b.name(), Qt::CaseSensitive);
            return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
        }

    private:
        struct Data : QSharedData {
            QString name;
        };
        static const QString &null();
        QExplicitlySharedDataPointer<Data> m_d;
    };

    qint64 millis = 0;
    quint32 counter = 0;
    Node node;

    bool isNull() const { return millis == 0 && counter == 0 && node.isEmpty(); }
    friend bool operator==(const HlcStamp &, const HlcStamp &) = default;
    friend auto operator<=>(const HlcStamp &a, const HlcStamp &b)
    {
        if (a.millis != b.millis)
            return a.millis <=> b.millis;
        if (a.counter != b.counter)
            return a.counter <=> b.counter;
        return a.node <=> b.node;
    }
};

// Makes stamps that are later than every stamp this node made or saw, and close to the wall clock
// (Clock, which tests set). Thread-safe.
class HybridLogicalClock final {
public:
    // A stamp further ahead of the wall clock than this is no clock's: one machine's wrong clock or a
    // planted file would otherwise win over every later change for ever.
    static constexpr qint64 kMaximumAheadMillis = 24 * 3600 * 1000;

    using WallClock = std::function<qint64()>;
    // The wall clock in milliseconds since 1970; none: Clock's.
    explicit HybridLogicalClock(QString node = {}, WallClock wall = {}) : m_node(std::move(node)), m_wall(std::move(wall)) {}
    HybridLogicalClock(const HybridLogicalClock &) = delete;
    HybridLogicalClock &operator=(const HybridLogicalClock &) = delete;

    QString node() const;
    void setNode(const QString &node);
    HlcStamp now();
    // Takes in a stamp from elsewhere, so that the next stamp made here is later; one too far ahead of
    // the wall clock is not taken in.
    void observe(const HlcStamp &stamp);
    // The wall clock now, in milliseconds since 1970.
    qint64 wallMillis() const;
    HlcStamp latest() const;

private:
    mutable QMutex m_mutex;
    HlcStamp::Node m_node;
    WallClock m_wall;
    qint64 m_millis = 0;
    quint32 m_counter = 0;
};
