#include "SettingsFile.h"

#include <cmath>

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace {

const QString kGeneral = QStringLiteral("General");

// Files written before the plain format held QSettings' own value forms.
bool isLegacyValue(const QString &raw)
{
    static const QRegularExpression legacy(QStringLiteral("^@(ByteArray|Variant|DateTime|Size|Rect|Point|Invalid)\\("));
    return legacy.match(raw).hasMatch();
}

// A value the earlier writer streamed into bytes: a flag, a number or a text. The bytes are taken
// as they stand when they hold anything else, whose reading (an image, say) could ask for memory
// without bound.
QVariant streamedValue(const QByteArray &bytes)
{
    QDataStream header(bytes);
    header.setVersion(QDataStream::Qt_6_0);
    quint32 typeId = 0;
    qint8 isNull = 0;
    quint32 length = 0;
    header >> typeId >> isNull;
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        header >> length;
        if (length != 0xFFFFFFFF && length > quint32(bytes.size()))
            return bytes;
        break;
    default:
        return bytes;
    }
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_6_0);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return bytes;
    return value;
}

// Values of the earlier form, each read by the reader that wrote it, alone: that reader's view of
// a line depends on the lines around it. Its own streamed form (@Variant) it never wrote, and is
// not read: it loads any type.
QVariant legacyValue(const QString &raw)
{
    if (raw.startsWith(QLatin1String("@Variant(")))
        return {};
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write("[General]\nvalue=" + raw.toUtf8() + '\n');
    file.close();
    const QVariant stored = QSettings(file.fileName(), QSettings::IniFormat).value(QStringLiteral("value"));
    return stored.typeId() == QMetaType::QByteArray ? streamedValue(stored.toByteArray()) : stored;
}

// A line a person could have typed: UTF-8 without control characters but blanks. DEL and the C1
// controls stand in text the earlier writer left unescaped, and read as what they are.
bool isTextLine(const QByteArray &line)
{
    for (const char byte : line) {
        const auto u = uchar(byte);
        if (u < 0x20 && u != '\t' && u != '\r' && u != '\f')
            return false;
    }
    // Stateless: a sequence cut off at the end of the line is an error too, not a state kept for
    // bytes that never come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder(line);
    return !decoder.hasError();
}

// Control characters stand escaped in a written value: a line holding them raw would not read back
// as the same text, or not as text at all.
bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Keys as QSettings wrote them: %XX and %UXXXX stand for characters an INI key cannot hold.
QString decodedKey(const QString &key)
{
    QString result;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key.at(i) == QLatin1Char('%')) {
            bool ok = false;
            if (i + 5 < key.size() && key.at(i + 1) == QLatin1Char('U')) {
                const uint code = QStringView(key).mid(i + 2, 4).toUInt(&ok, 16);
                if (ok) {
                    result += QChar(char16_t(code));
                    i += 5;
                    continue;
                }
            }
            if (i + 2 < key.size()) {
                const uint code = QStringView(key).mid(i + 1, 2).toUInt(&ok, 16);
                if (ok) {
                    result += QChar(char16_t(code));
                    i += 2;
                    continue;
                }
            }
        }
        result += key.at(i);
    }
    return result;
}

QString encodedKey(const QString &key)
{
    QString result;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        const bool edge = i == 0 || i == key.size() - 1;
        const bool special = c == QLatin1Char('%') || c == QLatin1Char('=') || c == QLatin1Char('\\')
            || c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F
            || (edge && c.isSpace())
            || (i == 0 && (c == QLatin1Char('[') || c == QLatin1Char(';') || c == QLatin1Char('#')));
        if (special)
            result += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            result += c;
    }
    return result;
}

bool isSectionLine(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

bool isCommentOrBlank(const QString &trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

QString sectionName(const QString &trimmed)
{
    const QString name = decodedKey(trimmed.mid(1, trimmed.size() - 2).trimmed());
    return name == kGeneral ? QString() : name;
}

// The full key a value line stands for in its section, or empty for other lines.
QString keyOfLine(const QString &line, const QString &section)
{
    const QString trimmed = line.trimmed();
    if (isCommentOrBlank(trimmed) || isSectionLine(trimmed))
        return {};
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return {};
    const QString name = decodedKey(line.left(equals).trimmed());
    if (name.isEmpty())
        return {};
    return section.isEmpty() ? name : section + QLatin1Char('/') + name;
}

// JSON reads every integer as a 64-bit number; the ones that fit come back as int, as written.
QVariant narrowed(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong: {
        const qint64 number = value.toLongLong();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return int(number);
        return value;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = narrowed(element);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (QVariant &element : map)
            element = narrowed(element);
        return map;
    }
    default:
        return value;
    }
}

QString quoted(const QString &text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    const QString written = QString::fromUtf8(json.mid(1, json.size() - 2));
    // The JSON writer leaves DEL and the C1 controls raw; lone surrogates it escapes itself.
    QString result;
    result.reserve(written.size());
    for (const QChar c : written) {
        if (isControl(c))
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

QString dateText(const QDateTime &date)
{
    const Qt::DateFormat format = date.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs;
    if (date.timeSpec() == Qt::UTC)
        return date.toString(format);
    return date.toOffsetFromUtc(date.offsetFromUtc()).toString(format);
}

} // namespace

SettingsFile::SettingsFile(const QString &path) : m_path(path) {}

QString SettingsFile::rawText(const QString &key) const
{
    return m_rawText.value(key);
}

void SettingsFile::load(QStringList *problems, NotText notText)
{
    m_lines.clear();
    m_values.clear();
    m_lineOfKey.clear();
    m_rawText.clear();
    m_writable = true;
    m_crlf = false;

    const QFileInfo info(m_path);
    if (info.exists() && !info.isDir()) {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            problems->append(QStringLiteral("Cannot read %1 (%2); it stays as it is and settings are not saved")
                                 .arg(m_path, file.errorString()));
            m_writable = false;
            return;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        QList<QByteArray> lines = bytes.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        qsizetype textLines = 0;
        qsizetype otherLines = 0;
        QList<bool> crlf;
        crlf.reserve(lines.size());
        for (QByteArray &line : lines) {
            crlf.append(line.endsWith('\r'));
            if (crlf.last())
                line.chop(1);
            if (!line.trimmed().isEmpty())
                ++(isTextLine(line) ? textLines : otherLines);
        }
        // New lines end as the file's first line does.
        m_crlf = !crlf.isEmpty() && crlf.first();
        const bool isText = !bytes.contains('\0') && otherLines <= textLines;
        if (!isText && notText == NotText::LeaveAlone) {
            m_writable = false;
        } else if (!isText) {
            const QString aside = m_path + QStringLiteral(".unreadable-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
            if (QFile::rename(m_path, aside)) {
                problems->append(QStringLiteral("%1 is not a settings file (it is not text); kept as %2, "
                                                "the defaults apply")
                                     .arg(m_path, aside));
            } else {
                problems->append(QStringLiteral("%1 is not a settings file (it is not text) and cannot be moved "
                                                "aside; it stays as it is and settings are not saved")
                                     .arg(m_path));
                m_writable = false;
            }
        } else {
            parse(lines, crlf, problems);
        }
    }
    rememberDiskState();
    // Changes not saved yet go on top of what was read.
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it)
        apply(it.key(), it.value());
}

void SettingsFile::parse(const QList<QByteArray> &lines, const QList<bool> &crlf, QStringList *problems)
{
    m_lines.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &bytes = lines.at(i);
        m_lines.append({QString::fromUtf8(bytes), isTextLine(bytes) ? QByteArray() : bytes, crlf.at(i)});
    }
    QStringList legacyKeys;
    QString section;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i).text;
        const QString trimmed = line.trimmed();
        if (isSectionLine(trimmed)) {
            section = sectionName(trimmed);
            continue;
        }
        const QString key = keyOfLine(line, section);
        if (key.isEmpty())
            continue;
        const QString raw = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
        m_lineOfKey.insert(key, i);
        m_rawText.insert(key, raw);
        legacyKeys.removeAll(key); // the last line of a key counts
        if (!m_lines.at(i).undecoded.isEmpty()) {
            // As a word where a number belongs: the default answers, the person's text stays.
            m_values.remove(key);
            problems->append(QStringLiteral("%1: the value of %2 on line %3 is not readable text; the default applies")
                                 .arg(m_path, key)
                                 .arg(i + 1));
        } else if (isLegacyValue(raw))
            legacyKeys.append(key);
        else
            m_values.insert(key, parseValue(raw));
    }
    if (legacyKeys.isEmpty())
        return;
    // The old format is read by the reader that wrote it and written back in the plain one.
    for (const QString &key : std::as_const(legacyKeys)) {
        const QVariant value = legacyValue(m_rawText.value(key));
        if (value.isValid())
            m_values.insert(key, value);
        if (formatValue(value))
            m_changes.insert(key, value);
        else
            problems->append(QStringLiteral("%1: the value of %2 cannot be read").arg(m_path, key));
    }
}

void SettingsFile::setValue(const QString &key, const QVariant &value)
{
    // A value written as it already stands is no change: the file is saved only for real ones.
    const auto line = m_lineOfKey.constFind(key);
    if (line != m_lineOfKey.constEnd() && m_lines.at(*line).undecoded.isEmpty() && m_values.contains(key)
        && m_rawText.value(key) == formatValue(value))
        return;
    m_changes.insert(key, value);
    apply(key, value);
}

void SettingsFile::remove(const QString &key)
{
    if (!m_lineOfKey.contains(key) && !m_values.contains(key))
        return;
    m_changes.insert(key, std::nullopt);
    apply(key, std::nullopt);
}

void SettingsFile::apply(const QString &key, const std::optional<QVariant> &value)
{
    if (!value) {
        QString section;
        for (qsizetype i = 0; i < m_lines.size();) {
            const QString trimmed = m_lines.at(i).text.trimmed();
            if (isSectionLine(trimmed))
                section = sectionName(trimmed);
            else if (keyOfLine(m_lines.at(i).text, section) == key) {
                m_lines.removeAt(i);
                continue;
            }
            ++i;
        }
        m_values.remove(key);
        m_rawText.remove(key);
        reindex();
        return;
    }
    const QString text = formatValue(*value).value_or(QString());
    m_values.insert(key, *value);
    m_rawText.insert(key, text);
    const auto found = m_lineOfKey.constFind(key);
    if (found == m_lineOfKey.constEnd()) {
        insertLine(key, text);
        return;
    }
    // The key as the person spelled it and the space they left around "=" stay.
    Line &foundLine = m_lines[*found];
    QString &line = foundLine.text;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // The name within its section: a key of the general section may hold a slash of its own.
    const QString name = decodedKey(line.left(equals).trimmed());
    if (!foundLine.undecoded.isEmpty()) {
        // Nothing of a line that did not read is kept.
        foundLine.undecoded.clear();
        line = encodedKey(name) + QLatin1Char('=') + text;
        return;
    }
    QString prefix = line.left(equals + 1);
    if (line.mid(equals + 1).startsWith(QLatin1Char(' ')))
        prefix += QLatin1Char(' ');
    line = prefix + text;
    // A name spelled with a leading "[" and a value ending in "]" would read as a section header
    // and take every key below it into that section.
    if (isSectionLine(line.trimmed())) {
        qsizetype nameEnd = equals;
        while (nameEnd > 0 && line.at(nameEnd - 1).isSpace())
            --nameEnd;
        line = encodedKey(name) + line.mid(nameEnd);
    }
}

void SettingsFile::insertLine(const QString &key, const QString &text)
{
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    const QString section = slash < 0 ? QString() : key.left(slash);
    const QString line = encodedKey(key.mid(slash + 1)) + QLatin1Char('=') + text;

    // The section's header, and where its last non-blank line ends.
    qsizetype header = -1;
    qsizetype firstHeader = -1;
    qsizetype end = -1;
    bool inSection = false;
    bool plainKeysBeforeHeaders = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString trimmed = m_lines.at(i).text.trimmed();
        if (isSectionLine(trimmed)) {
            if (firstHeader < 0)
                firstHeader = i;
            inSection = sectionName(trimmed) == section;
            if (inSection && header < 0) {
                header = i;
                end = i + 1;
            }
            continue;
        }
        if (firstHeader < 0 && !keyOfLine(m_lines.at(i).text, {}).isEmpty()) {
            plainKeysBeforeHeaders = true;
            if (section.isEmpty())
                end = i + 1;
        }
        if (inSection && !trimmed.isEmpty())
            end = i + 1;
    }
    // The index moves with the lines instead of being read again from all of them: a file that
    // gains many keys would otherwise cost the square of its length.
    qsizetype at = -1;
    QString placedIn;
    if (header >= 0 || (section.isEmpty() && plainKeysBeforeHeaders)) {
        m_lines.insert(end, newLine(line));
        shiftIndex(end, 1);
        at = end;
        placedIn = header >= 0 ? sectionName(m_lines.at(header).text.trimmed()) : QString();
    } else {
        const QString title = QStringLiteral("[%1]").arg(section.isEmpty() ? kGeneral : encodedKey(section));
        placedIn = sectionName(title);
        if (section.isEmpty() && firstHeader >= 0) {
            m_lines.insert(firstHeader, newLine({}));
            m_lines.insert(firstHeader, newLine(line));
            m_lines.insert(firstHeader, newLine(title));
            shiftIndex(firstHeader, 3);
            at = firstHeader + 1;
        } else {
            if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
                m_lines.append(newLine({}));
            m_lines.append(newLine(title));
            m_lines.append(newLine(line));
            at = m_lines.size() - 1;
        }
    }
    if (keyOfLine(line, placedIn) == key)
        m_lineOfKey.insert(key, at);
    else
        reindex(); // the line reads back as another key
}

SettingsFile::Line SettingsFile::newLine(const QString &text) const
{
    return {text, {}, m_crlf};
}

void SettingsFile::shiftIndex(qsizetype from, qsizetype by)
{
    for (qsizetype &index : m_lineOfKey) {
        if (index >= from)
            index += by;
    }
}

void SettingsFile::reindex()
{
    m_lineOfKey.clear();
    QString section;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString trimmed = m_lines.at(i).text.trimmed();
        if (isSectionLine(trimmed)) {
            section = sectionName(trimmed);
            continue;
        }
        const QString key = keyOfLine(m_lines.at(i).text, section);
        if (!key.isEmpty())
            m_lineOfKey.insert(key, i);
    }
}

bool SettingsFile::save(QStringList *problems)
{
    if (m_changes.isEmpty())
        return m_writable;
    if (diskChanged())
        load(problems);
    if (!m_writable)
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    // Each line ends as it did: a "\r" of its own before "\r\n" stays in the line.
    for (const Line &line : std::as_const(m_lines))
        bytes += (line.undecoded.isEmpty() ? line.text.toUtf8() : line.undecoded) + (line.crlf ? "\r\n" : "\n");
    file.write(bytes);
    if (!file.commit())
        return false;
    m_changes.clear();
    rememberDiskState();
    return true;
}

void SettingsFile::rememberDiskState()
{
    const QFileInfo info(m_path);
    m_diskSize = info.isFile() ? info.size() : -1;
    m_diskModified = info.isFile() ? info.lastModified() : QDateTime();
}

bool SettingsFile::diskChanged() const
{
    const QFileInfo info(m_path);
    const qint64 size = info.isFile() ? info.size() : -1;
    return size != m_diskSize || (info.isFile() && info.lastModified() != m_diskModified);
}

std::optional<QString> SettingsFile::formatValue(const QVariant &value)
{
    QString text;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toString();
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        text = QString::number(number, 'g', QLocale::FloatingPointShortest);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    case QMetaType::QString: {
        text = value.toString();
        const bool plain = !text.startsWith(QLatin1Char('@')) && !text.startsWith(QLatin1Char('"'))
            && std::none_of(text.cbegin(), text.cend(), isControl) && QStringView(text).isValidUtf16();
        const QVariant back = parseValue(text);
        if (plain && back.typeId() == QMetaType::QString && back.toString() == text)
            return text;
        return quoted(text);
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return std::nullopt;
        return dateText(date);
    }
    case QMetaType::QByteArray:
        return QStringLiteral("@bytes(%1)").arg(QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QStringList:
        text = QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
        // JSON has no dates or binary data: refused rather than read back as text.
        if (text.isEmpty() || parseValue(text) != value)
            return std::nullopt;
        return text;
    default:
        return std::nullopt;
    }
}

QVariant SettingsFile::parseValue(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression real(QStringLiteral("^[+-]?([0-9]+\\.[0-9]*|\\.[0-9]+|[0-9]+)([eE][+-]?[0-9]+)?$"));
    static const QRegularExpression date(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,3})?)?(Z|[+-][0-9]{2}:?[0-9]{2})?$"));
    static const QRegularExpression bytes(QStringLiteral("^@bytes\\(([A-Za-z0-9+/=]*)\\)$"));

    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    if (t.startsWith(QLatin1Char('"'))) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + t.toUtf8() + "]");
        if (document.isArray() && document.array().size() == 1 && document.array().at(0).isString())
            return document.array().at(0).toString();
        return t;
    }
    if (t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("false"))
        return false;
    if (integer.match(t).hasMatch()) {
        bool ok = false;
        const qint64 number = t.toLongLong(&ok);
        if (!ok)
            return t; // too long for a number: an identifier, say
        return narrowed(QVariant(number));
    }
    if (real.match(t).hasMatch())
        return QLocale::c().toDouble(t);
    if (date.match(t).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    if (t.startsWith(QLatin1Char('[')) || t.startsWith(QLatin1Char('{'))) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(t.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            return narrowed(document.toVariant());
    }
    const QRegularExpressionMatch match = bytes.match(t);
    if (match.hasMatch()) {
        const auto decoded = QByteArray::fromBase64Encoding(match.captured(1).toLatin1(),
                                                           QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
    }
    return t;
}
