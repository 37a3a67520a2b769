/*
 * Downloads a property list over HTTP and copies the expected settings from it into the user
 * defaults. fetch() checks the address and starts one request; its callback checks the status, has
 * takenValues() filter the body, stores the result and only then reports success. Nothing is
 * stored until the whole body has been parsed, so a malformed answer leaves the earlier settings
 * as they were. m_fetching is a plain flag without a lock, so fetch() belongs on this object's
 * thread.
 */
#include "RemoteDefaultsFetcher.h"

#include <limits>

#include "Foundation/PlistLibrary.h"

#include "Foundation/PropertyListReader.h"
#include "Foundation/UserDefaults.h"
#include "Net/HttpClient.h"

namespace {

// A configuration is a flat dictionary; nothing in it nests.
constexpr int kMaxDepth = 4;

std::optional<QVariant> valueOfType(plist_t node, int type)
{
    const plist_type nodeType = PlistLibrary::functions().plist_get_node_type(node);
    if (type == QMetaType::Bool && nodeType == PLIST_BOOLEAN) {
        uint8_t flag = 0;
        PlistLibrary::functions().plist_get_bool_val(node, &flag);
        return QVariant(flag != 0);
    }
    if (type == QMetaType::LongLong && nodeType == PLIST_UINT) {
        uint64_t number = 0;
        PlistLibrary::functions().plist_get_uint_val(node, &number);
        // A negative number comes as a huge unsigned one.
        if (number > uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qint64(number));
    }
    return std::nullopt;
}

} // namespace

RemoteDefaultsFetcher::RemoteDefaultsFetcher(AcceptedKeys accepted, QObject *parent)
    : QObject(parent), m_accepted(std::move(accepted))
{
}

bool RemoteDefaultsFetcher::isAcceptableAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
}

std::optional<QVariantMap> RemoteDefaultsFetcher::takenValues(const QByteArray &bytes, const AcceptedKeys &accepted,
                                                              QString *error)
{
    plist_t root = PropertyListReader::parse(bytes, kMaxDepth);
    if (!root || PlistLibrary::functions().plist_get_node_type(root) != PLIST_DICT) {
        if (root)
            PlistLibrary::functions().plist_free(root);
        if (error)
            *error = QStringLiteral("the answer is no property list with a dictionary at its top");
        return std::nullopt;
    }
    QVariantMap values;
    // Walks the accepted keys rather than the answer, so unknown entries are never looked at. A
    // missing key or a value of the wrong type is skipped without failing the others; an empty map
    // is therefore still a success.
    for (auto it = accepted.cbegin(); it != accepted.cend(); ++it) {
        plist_t node = PlistLibrary::functions().plist_dict_get_item(root, it.key().toUtf8().constData());
        if (!node)
            continue;
        if (const std::optional<QVariant> value = valueOfType(node, it.value()))
            values.insert(it.key(), *value);
    }
    // The nodes belong to the root, so it is freed only after their values have been copied out.
    PlistLibrary::functions().plist_free(root);
    return values;
}

bool RemoteDefaultsFetcher::fetch(const QUrl &url, Done done)
{
    if (m_fetching || !isAcceptableAddress(url))
        return false;
    m_fetching = true;
    HttpRequest request(url);
    request.maxBodySize = kMaxAnswerBytes;
    request.deadlineMs = kDeadlineMs;
    // What the answer holds changes settings: it comes from the address that was checked, or not at
    // all. (A redirect Qt follows is sent before the client hears of it, so none is followed.)
    request.followsRedirects = false;
    HttpClient::shared().get(
        request,
        [this, done = std::move(done)](const HttpResponse &response) {
            // Cleared before `done` runs on any path, so that `done` may itself start the next
            // fetch.
            m_fetching = false;
            if (!response.hasAnswer()) {
                done(false, {}, response.errorText.isEmpty() ? QStringLiteral("no answer") : response.errorText);
                return;
            }
            // As redirects are not followed, a 302 also ends here as a failure.
            if (response.statusCode != 200) {
                done(false, {}, QStringLiteral("HTTP status %1").arg(response.statusCode));
                return;
            }
            QString error;
            const std::optional<QVariantMap> values = takenValues(response.body, m_accepted, &error);
            if (!values) {
                done(false, {}, error);
                return;
            }
            UserDefaults &defaults = UserDefaults::standardUserDefaults();
            // Keys are only set, never removed: one that an earlier answer stored and this one
            // lacks keeps its old value.
            for (auto it = values->cbegin(); it != values->cend(); ++it)
                defaults.setObject(it.value(), UserDefaults::kRemoteGroup + QLatin1Char('/') + it.key());
            defaults.synchronize();
            done(true, *values, {});
        },
        this);
    return true;
}
