#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Fetches a property list (XML or binary) whose top level is a dictionary and stores what it may in
// the user-defaults store's remote group (UserDefaults::kRemoteGroup), which answers after the
// person's own values. Only the keys it is told about are taken, each only with its type (a whole
// number from 0, or a flag); the rest of the answer is dropped. An answer over kMaxAnswerBytes, a
// status other than 200 or bytes that are no such list store nothing and fail.
class RemoteDefaultsFetcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteDefaultsFetcher)

public:
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;
    // The whole answer, however steadily it drips.
    static constexpr int kDeadlineMs = 30000;

    // Key → QMetaType::Bool or QMetaType::LongLong.
    using AcceptedKeys = QHash<QString, int>;
    // On success the values taken; on failure an error text.
    using Done = std::function<void(bool success, const QVariantMap &values, const QString &error)>;

    explicit RemoteDefaultsFetcher(AcceptedKeys accepted, QObject *parent = nullptr);

    // https anywhere, or http to 127.0.0.1 (a server on this machine).
    static bool isAcceptableAddress(const QUrl &url);

    // One fetch at a time: false (and no callback) while one runs or for an address that is not
    // acceptable. `done` runs on this object's thread after the values are stored and synchronised.
    bool fetch(const QUrl &url, Done done);
    bool isFetching() const { return m_fetching; }

    // The accepted keys of a property list with the types they must have; nullopt and the reason
    // when the bytes are no property list with a dictionary at its top.
    static std::optional<QVariantMap> takenValues(const QByteArray &bytes, const AcceptedKeys &accepted,
                                                  QString *error = nullptr);

private:
    AcceptedKeys m_accepted;
    bool m_fetching = false;
};
