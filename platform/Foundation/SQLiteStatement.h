#pragma once

#include <optional>

#include <QString>
#include <QVariant>

struct sqlite3_stmt;

// One prepared statement of an SQLiteDatabase, finalized in its destructor. Parameters and columns
// are numbered as SQLite numbers them: parameters from 1, columns from 0. A column read answers
// nothing for NULL, so an absent value and a zero or empty one stay apart.
class SQLiteStatement final {
public:
    enum class Step { Row, Done, Error };

    SQLiteStatement() = default;
    explicit SQLiteStatement(sqlite3_stmt *handle) : m_handle(handle) {}
    ~SQLiteStatement();
    SQLiteStatement(SQLiteStatement &&other) noexcept;
    SQLiteStatement &operator=(SQLiteStatement &&other) noexcept;
    SQLiteStatement(const SQLiteStatement &) = delete;
    SQLiteStatement &operator=(const SQLiteStatement &) = delete;

    bool isValid() const { return m_handle != nullptr; }

    bool bind(int index, qint64 value);
    bool bind(int index, double value);
    bool bind(int index, const QString &value);
    bool bindNull(int index);
    // A value as value() answers it: nothing, a whole number, a real, a text or bytes (a blob).
    bool bind(int index, const QVariant &value);

    Step step();
    // Back to before the first row, the bound values kept.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::optional<qint64> integer(int column) const;
    std::optional<double> real(int column) const;
    std::optional<QString> text(int column) const;
    // The column as SQLite stores it: an invalid QVariant for NULL, qint64, double, QString, or
    // QByteArray for a blob.
    QVariant value(int column) const;

private:
    bool hasColumn(int column) const;

    sqlite3_stmt *m_handle = nullptr;
};
