#include "PlainAddress.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// What each ASCII character may be in a plain address. The checks below run over every address of
// every record, so they look characters up rather than compare them one by one.
enum CharClass : unsigned char { Letter = 1, Digit = 2, Hex = 4, TailMark = 8, HostMark = 16 };

constexpr std::array<unsigned char, 128> kCharClasses = [] {
    std::array<unsigned char, 128> classes{};
    for (char c = 'a'; c <= 'z'; ++c)
        classes[std::size_t(c)] = Letter | (c <= 'f' ? Hex : 0);
    for (char c = 'A'; c <= 'Z'; ++c)
        classes[std::size_t(c)] = Letter | (c <= 'F' ? Hex : 0);
    for (char c = '0'; c <= '9'; ++c)
        classes[std::size_t(c)] = Digit | Hex;
    // Unreserved marks, sub-delimiters and the separators of path and query.
    for (const char c : std::string_view("-._~!$&'()*+,;=:/?"))
        classes[std::size_t(c)] |= TailMark;
    // What a label of a host name may hold besides letters and digits.
    classes[std::size_t('-')] |= HostMark;
    return classes;
}();

bool isClass(char16_t c, unsigned char charClass)
{
    return c < 128 && (kCharClasses[c] & charClass) != 0;
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isAsciiDigit(c.unicode()); });
}

// A label of a plain host name; long labels and encoded international names have rules of their own.
bool isPlainLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    return !(label.size() >= 4 && (label[0].unicode() | 0x20) == u'x' && (label[1].unicode() | 0x20) == u'n'
             && label[2] == u'-' && label[3] == u'-');
}

// Four decimal numbers of 0 to 255 without leading zeros.
bool isPlainIPv4(QStringView host)
{
    int parts = 0;
    for (const QStringView part : host.split(u'.')) {
        ++parts;
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0') || !allDigits(part)
            || part.toInt() > 255)
            return false;
    }
    return parts == 4;
}

// Path, query and fragment characters that a strict parse takes as they are.
bool isPlainTail(QStringView tail)
{
    bool fragment = false;
    const char16_t *const end = tail.utf16() + tail.size();
    for (const char16_t *c = tail.utf16(); c < end; ++c) {
        if (*c < 128 && (kCharClasses[*c] & (Letter | Digit | TailMark)))
            continue;
        if (*c == u'%') {
            if (end - c < 3 || !isClass(c[1], Hex) || !isClass(c[2], Hex))
                return false;
            c += 2;
            continue;
        }
        if (*c == u'#' && !fragment) {
            fragment = true;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

std::optional<PlainAddress> PlainAddress::read(QStringView text)
{
    // The scheme in any case, by hand: the library's case-blind comparison costs more than the rest.
    const auto lower = [&text](qsizetype i) { return char16_t(text.at(i).unicode() | 0x20); };
    if (text.size() < 7 || lower(0) != u'h' || lower(1) != u't' || lower(2) != u't' || lower(3) != u'p')
        return std::nullopt;
    qsizetype start = 4;
    const bool secure = lower(start) == u's';
    if (secure)
        ++start;
    if (text.size() < start + 3 || text.at(start) != u':' || text.at(start + 1) != u'/' || text.at(start + 2) != u'/')
        return std::nullopt;
    start += 3;
    // One pass over the host, to the first character no plain host holds; only a port and the start
    // of the path, query or fragment may follow it. A user name, for one, is left to the full parse.
    const char16_t *const end = text.utf16() + text.size();
    const char16_t *const hostStart = text.utf16() + start;
    const char16_t *label = hostStart;
    const char16_t *hostEnd = hostStart;
    // Digit stays set while the label holds digits only.
    unsigned char labelClasses = Digit;
    for (;; ++hostEnd) {
        const unsigned char charClass = hostEnd < end && *hostEnd < 128 ? kCharClasses[*hostEnd] : 0;
        if (charClass & (Letter | Digit | HostMark)) {
            labelClasses &= charClass;
            continue;
        }
        // A label that no host name may have is no part of dotted numbers either.
        if (!isPlainLabel(QStringView(label, hostEnd)))
            return std::nullopt;
        if (hostEnd == end || *hostEnd != u'.')
            break;
        label = hostEnd + 1;
        labelClasses = Digit;
    }
    const QStringView host(hostStart, hostEnd);
    if (host.size() > 253 || ((labelClasses & Digit) && !isPlainIPv4(host)))
        return std::nullopt;
    const char16_t *tail = hostEnd;
    int port = secure ? 443 : 80;
    if (tail < end && *tail == u':') {
        const char16_t *const portStart = tail + 1;
        for (tail = portStart; tail < end && isAsciiDigit(*tail); ++tail) {
        }
        const QStringView digits(portStart, tail);
        if (digits.isEmpty() || digits.size() > 5 || digits.front() == u'0' || digits.toInt() > 65535)
            return std::nullopt;
        port = digits.toInt();
    }
    if (tail < end && *tail != u'/' && *tail != u'?' && *tail != u'#')
        return std::nullopt;
    if (!isPlainTail(QStringView(tail, end)))
        return std::nullopt;
    PlainAddress address;
    address.m_secure = secure;
    address.m_host = host;
    address.m_port = port;
    return address;
}

bool PlainAddress::hasOriginOf(const PlainAddress &other) const
{
    return m_secure == other.m_secure && m_port == other.m_port
           && m_host.compare(other.m_host, Qt::CaseInsensitive) == 0;
}
