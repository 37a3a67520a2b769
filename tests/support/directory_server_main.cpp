/*
 * Starts the directory fixture server with the port, delay and encoding from the command line,
 * then turns its configuration into text a person can paste. The same settings are printed in two
 * forms, as command options and as settings file lines, before the event loop takes over. A bad
 * port ends it with 2, a failed listen with 1.
 */
#include <cstdio>

#include <QCommandLineParser>
#include <QGuiApplication>

#include "DirectoryFixtureServer.h"
#include "Foundation/SettingsFile.h"

// Serves the loopback webcam directory on 127.0.0.1 until stopped, and prints the options that
// point the program at it.
int main(int argc, char *argv[])
{
    // The pictures carry text, which needs a GUI application; no screen is needed for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dederu-directory-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The webcam directory and place service of the tests, on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."), QStringLiteral("port"),
                      QStringLiteral("8642")});
    parser.addOption({QStringLiteral("delay"), QStringLiteral("Delay every directory answer by this many ms."),
                      QStringLiteral("ms"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("gzip"), QStringLiteral("Send directory answers gzip-encoded.")});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    // The range is checked here because the cast to quint16 would silently wrap: 65537 would
    // become port 1.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "Invalid port\n");
        return 2;
    }
    DirectoryFixtureServer server;
    // Text that is not a number reads as 0, which is also the default.
    server.setDelayMs(parser.value(QStringLiteral("delay")).toInt());
    server.setGzipAnswers(parser.isSet(QStringLiteral("gzip")));
    // Must succeed before configuration() and baseURL() are printed, as with port 0 the address is
    // settled only by listening.
    if (!server.start(LoopbackHttpServer::Mode::CallerThread, quint16(port))) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }

    QString options;
    QString lines;
    const QVariantMap configuration = server.configuration();
    // A QVariantMap iterates in key order, so both lists come out in the same order.
    for (auto it = configuration.cbegin(); it != configuration.cend(); ++it) {
        // Each option starts with a backslash and a line break, so the printed command can be
        // pasted into a shell as one command; the first follows scripts/run directly.
        options += QStringLiteral(" \\\n    --set %1=%2").arg(it.key(), it.value().toString());
        // As the settings file writes text: in quotes where it would otherwise read as a number.
        lines += QStringLiteral("%1=%2\n").arg(it.key(),
                                              SettingsFile::formatValue(it.value().toString()).value_or(QString()));
    }
    std::printf("Webcam directory on %s\nRun the program from the source folder with:\n  scripts/run%s\nor put into the [General] section of "
                "defaults.ini:\n%s",
                qPrintable(server.baseURL()), qPrintable(options), qPrintable(lines));
    std::printf("A camera of your own behind a password: %s%s (user \"%s\", password \"%s\")\n",
                qPrintable(server.baseURL()), qPrintable(OfflineDirectoryServer::kPrivateCameraPath),
                qPrintable(OfflineDirectoryServer::kPrivateCameraUser),
                qPrintable(OfflineDirectoryServer::kPrivateCameraPassword));
    // The event loop runs from here on, and text left in the buffer would not reach a pipe or log
    // file meanwhile.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
