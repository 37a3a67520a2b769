#pragma once

#include <optional>

#include <QStringView>

// An http or https address in the plain form nearly every address has: a host name or dotted numbers,
// an optional port, and a path, query and fragment of characters a strict parse takes as they are.
// Telling such an address apart is far cheaper than QUrl's parse, which stays for all others: what
// reads here, a strict QUrl parse takes as http or https with a host and without user information.
class PlainAddress final {
public:
    // None for an address of any other form, which only a full parse can judge. The host is a view
    // into the text, which must outlive the result.
    static std::optional<PlainAddress> read(QStringView text);

    bool isSecure() const { return m_secure; }
    // As written; QUrl gives it in lower case.
    QStringView host() const { return m_host; }
    // The port written, else the scheme's own.
    int port() const { return m_port; }
    // Same scheme, host (in any case) and port, as QUrl's parts compare.
    bool hasOriginOf(const PlainAddress &other) const;

private:
    PlainAddress() = default;

    bool m_secure = false;
    QStringView m_host;
    int m_port = 0;
};
