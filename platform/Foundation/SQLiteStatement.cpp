/*
 * Wraps a prepared SQLite statement: values are bound, step() moves from row to row, and the
 * column readers look at the current row. Calls on an invalid statement fail or answer nothing, so
 * a caller may go straight from prepare() to bind() and step() and check only the outcome. Before
 * binding new values to a statement that has been stepped, call reset(), since SQLite refuses to
 * bind while it is running.
 */
#include "SQLiteStatement.h"

#include <utility>

#include "SQLiteLibrary.h"

SQLiteStatement::~SQLiteStatement()
{
    // Finalizing a null handle does nothing, so moved-from and invalid statements need no test.
    SQLiteLibrary::functions().sqlite3_finalize(m_handle);
}

SQLiteStatement::SQLiteStatement(SQLiteStatement &&other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

SQLiteStatement &SQLiteStatement::operator=(SQLiteStatement &&other) noexcept
{
    // Without this test a move onto itself would finalize the handle and then keep it.
    if (this != &other) {
        SQLiteLibrary::functions().sqlite3_finalize(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

bool SQLiteStatement::bind(int index, qint64 value)
{
    return m_handle && SQLiteLibrary::functions().sqlite3_bind_int64(m_handle, index, value) == SQLITE_OK;
}

bool SQLiteStatement::bind(int index, double value)
{
    return m_handle && SQLiteLibrary::functions().sqlite3_bind_double(m_handle, index, value) == SQLITE_OK;
}

bool SQLiteStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, which is needed because utf8 is
    // gone when this returns.
    return m_handle && SQLiteLibrary::functions().sqlite3_bind_text64(m_handle, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                           SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool SQLiteStatement::bindNull(int index)
{
    return m_handle && SQLiteLibrary::functions().sqlite3_bind_null(m_handle, index) == SQLITE_OK;
}

bool SQLiteStatement::bind(int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return bindNull(index);
    case QMetaType::LongLong:
    case QMetaType::Int:
        return bind(index, value.toLongLong());
    case QMetaType::Double:
        return bind(index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return m_handle && SQLiteLibrary::functions().sqlite3_bind_blob64(m_handle, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                               SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default:
        // Other types go in as their text: a bool becomes "true" or "false", and an unsigned 5 the
        // text "5", not a number.
        return bind(index, value.toString());
    }
}

SQLiteStatement::Step SQLiteStatement::step()
{
    if (!m_handle)
        return Step::Error;
    switch (SQLiteLibrary::functions().sqlite3_step(m_handle)) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    // A busy database ends up here as well as a real error; the connection's lastError() tells
    // them apart.
    default:
        return Step::Error;
    }
}

void SQLiteStatement::reset()
{
    if (m_handle)
        SQLiteLibrary::functions().sqlite3_reset(m_handle);
}

int SQLiteStatement::columnCount() const
{
    return m_handle ? SQLiteLibrary::functions().sqlite3_column_count(m_handle) : 0;
}

bool SQLiteStatement::hasColumn(int column) const
{
    // sqlite3_data_count is 0 while no row is current, so a read before the first Row or after
    // Done answers nothing, as does a column out of range.
    return m_handle && column >= 0 && column < SQLiteLibrary::functions().sqlite3_data_count(m_handle);
}

bool SQLiteStatement::isNull(int column) const
{
    return !hasColumn(column) || SQLiteLibrary::functions().sqlite3_column_type(m_handle, column) == SQLITE_NULL;
}

std::optional<qint64> SQLiteStatement::integer(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return SQLiteLibrary::functions().sqlite3_column_int64(m_handle, column);
}

std::optional<double> SQLiteStatement::real(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return SQLiteLibrary::functions().sqlite3_column_double(m_handle, column);
}

std::optional<QString> SQLiteStatement::text(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const char *>(SQLiteLibrary::functions().sqlite3_column_text(m_handle, column));
    // The size is asked after the text, because sqlite3_column_text may convert the value and the
    // count has to be that of the UTF-8 form.
    const int size = SQLiteLibrary::functions().sqlite3_column_bytes(m_handle, column);
    // The characters are copied, as SQLite's pointer lasts only until the next step, reset or
    // conversion.
    return QString::fromUtf8(bytes, size);
}

QVariant SQLiteStatement::value(int column) const
{
    if (isNull(column))
        return {};
    switch (SQLiteLibrary::functions().sqlite3_column_type(m_handle, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue(qint64(SQLiteLibrary::functions().sqlite3_column_int64(m_handle, column)));
    case SQLITE_FLOAT:
        return SQLiteLibrary::functions().sqlite3_column_double(m_handle, column);
    case SQLITE_BLOB: {
        // An empty blob comes back as a null pointer with size 0, which still gives a valid
        // QVariant holding an empty QByteArray, distinct from NULL.
        const void *bytes = SQLiteLibrary::functions().sqlite3_column_blob(m_handle, column);
        return QByteArray(static_cast<const char *>(bytes), SQLiteLibrary::functions().sqlite3_column_bytes(m_handle, column));
    }
    default:
        // Dereferencing is allowed because text() answers nothing only where isNull() is true, and
        // that was ruled out above.
        return *text(column);
    }
}
