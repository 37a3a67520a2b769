#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Reads a binary property list where it lies: an object is read from its bytes when asked for, by its
// number in the object table. A parser that builds a tree gives every reference its own copy of the
// object it names, so a file of a few megabytes naming one object millions of times grows into
// hundreds of megabytes; here a reference costs what its bytes cost. Nothing is read by recursion, so
// nesting costs no stack either. Every read is checked against the bounds of the file; an object
// that does not read yields Invalid, or an empty value.
class BinaryPropertyList final {
public:
    using Object = quint64;
    static constexpr Object kNoObject = ~Object(0);

    enum class Type { Invalid, Null, Boolean, Integer, Real, Date, Data, String, Uid, Array, Dictionary };

    BinaryPropertyList() = default;
    explicit BinaryPropertyList(const QByteArray &data);

    static bool isBinary(const QByteArray &data);

    bool isValid() const { return m_valid; }
    Object top() const { return m_topObject; }
    // Objects are numbered below this.
    quint64 objectCount() const { return m_valid ? m_objectCount : 0; }

    Type type(Object object) const;
    // Arrays and sets: their items; dictionaries: their values in order.
    QList<Object> items(Object container) const;
    // Dictionaries: their keys in order.
    QList<Object> keys(Object dictionary) const;
    qsizetype count(Object container) const;
    // The value under a text key, or kNoObject.
    Object value(Object dictionary, QByteArrayView utf8Key) const;

    bool boolean(Object object) const;
    // Integers of up to eight bytes are signed; the sixteen-byte kind holds values above INT64_MAX,
    // given back as its low 64 bits with isUnsigned set. One outside [INT64_MIN, UINT64_MAX] is of
    // type Invalid and reads as 0.
    qint64 integer(Object object, bool *isUnsigned = nullptr) const;
    double real(Object object) const; // reals, and dates as seconds since 2001-01-01 UTC
    QByteArray data(Object object) const;
    QString string(Object object) const;
    quint64 uid(Object object) const;

private:
    struct Header {
        int marker = 0;    // high four bits
        quint64 position = 0;
        quint64 length = 0; // items, bytes or code units
    };

    bool readHeader(Object object, Header *header) const;
    bool readContainer(Object object, int marker, Header *header) const;
    quint64 number(quint64 offset, int size) const;
    QList<Object> references(quint64 position, quint64 count) const;
    bool stringEquals(Object object, QByteArrayView utf8) const;
    bool wideIntegerFits(quint64 position) const;

    const uchar *bytes() const { return reinterpret_cast<const uchar *>(m_data.constData()); }

    QByteArray m_data;
    quint64 m_size = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    Object m_topObject = kNoObject;
    quint64 m_offsetTable = 0;
    bool m_valid = false;
};
