#include "Configuration.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"
#include "StringHelpers.h"

// The resources live in a static library: nothing would pull their initializer into the program.
static void initCoreResources()
{
    Q_INIT_RESOURCE(core);
}

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QCommandLineOption Configuration::commandLineOption()
{
    return QCommandLineOption(QStringList{QStringLiteral("set")},
                              QStringLiteral("Sets a configuration value for this run (repeatable)."),
                              QStringLiteral("Key=Value"));
}

std::optional<QVariantMap> Configuration::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read %1").arg(path));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        setError(error, QStringLiteral("%1 is no JSON object: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    QVariantMap values;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isString() && !it->isDouble() && !it->isBool()) {
            setError(error, QStringLiteral("%1: the value of %2 is no text or number").arg(path, it.key()));
            return std::nullopt;
        }
        values.insert(it.key(), it->toVariant());
    }
    return values;
}

std::optional<QVariantMap> Configuration::parseAssignments(const QStringList &assignments, const QVariantMap &known,
                                                           QString *error)
{
    QVariantMap values;
    for (const QString &assignment : assignments) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        const QString key = assignment.left(equals).trimmed();
        if (equals <= 0 || key.isEmpty()) {
            setError(error, QStringLiteral("\"%1\" is not of the form Key=Value").arg(assignment));
            return std::nullopt;
        }
        if (!known.contains(key)) {
            setError(error, QStringLiteral("Unknown configuration key \"%1\"").arg(key));
            return std::nullopt;
        }
        values.insert(key, assignment.mid(equals + 1));
    }
    return values;
}

bool Configuration::setup(const QStringList &assignments, QString *error)
{
    initCoreResources();
    const std::optional<QVariantMap> defaults = readFile(kDefaultFile, error);
    if (!defaults)
        return false;
    const std::optional<QVariantMap> arguments = parseAssignments(assignments, *defaults, error);
    if (!arguments)
        return false;
    UserDefaults &store = UserDefaults::standardUserDefaults();
    store.registerDefaults(*defaults);
    store.setArgumentValues(*arguments);
    // The developer id also stands in image paths, where query redaction does not reach it, and there
    // percent-encoded.
    for (const QString &key : {kDirectoryDeveloperID, kGeoServiceToken, kGeoServiceAccount}) {
        const QString secret = store.stringForKey(key);
        Logger::registerSecret(secret);
        Logger::registerSecret(StringHelpers::URLEncodedString(secret));
    }
    return true;
}

QString Configuration::stringForKey(const QString &key)
{
    return UserDefaults::standardUserDefaults().stringForKey(key);
}
