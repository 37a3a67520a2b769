/*
 * A small value type that can be compared, hashed and held in a QVariant, so it serves as a key in
 * sorted and hashed containers.
 */
#pragma once

#include <QHashFunctions>
#include <QMetaType>

class QDebug;

// A row of a table: its section and its row within the section. Ordered by section, then row.
class IndexPath {
public:
    constexpr IndexPath() = default;
    // The row comes first here but second in the order and the debug text: IndexPath(3, 1) is row
    // 3 of section 1 and prints as IndexPath(1, 3).
    constexpr IndexPath(int row, int section) : m_section(section), m_row(row) {}

    static constexpr IndexPath forRow(int row, int section) { return IndexPath(row, section); }

    constexpr int section() const { return m_section; }
    constexpr int row() const { return m_row; }
    constexpr bool isValid() const { return m_section >= 0 && m_row >= 0; }

    friend constexpr bool operator==(const IndexPath &a, const IndexPath &b)
    {
        return a.m_section == b.m_section && a.m_row == b.m_row;
    }
    friend constexpr bool operator!=(const IndexPath &a, const IndexPath &b) { return !(a == b); }
    friend constexpr bool operator<(const IndexPath &a, const IndexPath &b)
    {
        // Rows count only within one section: row 9 of section 0 sorts before row 0 of section 1.
        return a.m_section != b.m_section ? a.m_section < b.m_section : a.m_row < b.m_row;
    }
    friend constexpr bool operator>(const IndexPath &a, const IndexPath &b) { return b < a; }

private:
    int m_section = -1;
    int m_row = -1;
};

size_t qHash(const IndexPath &indexPath, size_t seed = 0);
QDebug operator<<(QDebug debug, const IndexPath &indexPath);

Q_DECLARE_METATYPE(IndexPath)
