/*
 * Turns the argument list into one LaunchOptions value and has no other effect: nothing is printed
 * and the program is not ended. The checks run in a fixed order, with parse errors first, then
 * help, version, the option values and last the one positional argument. The first that settles
 * the outcome returns, so fields read later keep their defaults. The caller looks at the action
 * before it uses anything else.
 */
#include "App/LaunchOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include "DataModel/Configuration.h"
#include "DataModel/Logging.h"
#include "Foundation/Paths.h"
#include "Foundation/UrlUserInfo.h"
#include "App/ProgramLaunchServices.h"

namespace {

const QString kIdiom = QStringLiteral("idiom");
const QString kQuitAfter = QStringLiteral("quit-after");
// Has to be a name of the option that Configuration::commandLineOption() returns, since its values
// are read back by this name.
const QString kSet = QStringLiteral("set");

QString settingsText()
{
    const QString file = QDir::toNativeSeparators(Paths::settingsFilePath());
    // One arg call with three texts fills the places in a single pass, so a "%2" inside a path
    // stays as it is.
    return QStringLiteral("\nSettings live in %1 (DEDERU_HOME moves the whole data folder).\n"
                          "The log is written to %2.\n"
                          "Settings: %3.\n")
        .arg(file, QDir::toNativeSeparators(Logging::logFilePath()),
             Configuration::settingNames().join(QStringLiteral(", ")));
}

} // namespace

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Dederu+, a webcam viewer."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption({kIdiom, QStringLiteral("Screen form: phone or tablet (default: the DeviceIdiom setting)."),
                      QStringLiteral("phone|tablet")});
    parser.addOption({kQuitAfter, QStringLiteral("Quits after this many milliseconds."), QStringLiteral("ms")});
    parser.addOption(Configuration::commandLineOption());
    parser.addPositionalArgument(QStringLiteral("link|file"),
                                 QStringLiteral("A dederu:// or zuvarivovu:// link to act on, or a bookmark list "
                                                "(Bookmarks.json) to import. With a program already running on the "
                                                "data folder, it goes to that program."),
                                 QStringLiteral("[link|file]"));

    LaunchOptions options;
    // Works on the shared `options` and returns a copy, so a refusal can still carry an idiom
    // accepted before it.
    const auto refuse = [&options](const QString &why) {
        options.m_action = Action::Refuse;
        options.m_text = why + QStringLiteral("\nSee dederu --help.");
        return options;
    };
    // QCommandLineParser::process would print and exit by itself; parse leaves that to the caller.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        options.m_action = Action::ShowHelp;
        QString text = parser.helpText();
        // With no application object the parser cannot tell the program's name and leaves this
        // placeholder in the usage line.
        if (!QCoreApplication::instance() && !arguments.isEmpty())
            text.replace(QStringLiteral("<executable_name>"), QStringLiteral("dederu"));
        options.m_text = text + settingsText();
        return options;
    }
    if (parser.isSet(version)) {
        options.m_action = Action::ShowVersion;
        options.m_text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                        QCoreApplication::applicationVersion());
        return options;
    }
    if (parser.isSet(kIdiom)) {
        const QString idiom = parser.value(kIdiom).trimmed().toLower();
        // Compared after trimming and lowering, so "Tablet" passes as "tablet", while the refusal
        // quotes the value as typed.
        if (idiom != QLatin1String("phone") && idiom != QLatin1String("tablet"))
            return refuse(QStringLiteral("--idiom %1: must be phone or tablet").arg(parser.value(kIdiom)));
        options.m_idiom = idiom;
    }
    if (parser.isSet(kQuitAfter)) {
        bool ok = false;
        const int milliseconds = parser.value(kQuitAfter).trimmed().toInt(&ok);
        // toInt also fails on overflow: 3000000000 is refused just as "abc" or -5 is, and 0 is
        // accepted.
        if (!ok || milliseconds < 0)
            return refuse(QStringLiteral("--quit-after %1: must be a number of milliseconds (0 or more)")
                              .arg(parser.value(kQuitAfter)));
        options.m_quitAfter = milliseconds;
    }
    options.m_assignments = parser.values(kSet);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return refuse(QStringLiteral("one link or file at most, not %1").arg(positional.size()));
    if (positional.isEmpty())
        return options;
    const QString argument = positional.first();
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // Text without a leading scheme is a path, and whether the file exists is not looked at here.
    // "Bookmarks.json" is a file; "a:b.json" counts as a link, but "./a:b.json" is a file again,
    // as a scheme cannot start with a dot.
    if (!scheme.match(argument).hasMatch()) {
        options.m_file = argument;
        return options;
    }
    const QUrl url(argument, QUrl::StrictMode);
    // Taken before the scheme test below, which is there for the program's own links.
    if (url.isValid() && url.isLocalFile()) {
        options.m_file = url.toLocalFile();
        return options;
    }
    if (!url.isValid() || !ProgramLaunchServices::isProgramScheme(url))
        return refuse(QStringLiteral("%1: not a dederu:// or zuvarivovu:// link, nor a file")
                          .arg(UrlUserInfo::redactedLink(argument)));
    options.m_link = url;
    return options;
}
