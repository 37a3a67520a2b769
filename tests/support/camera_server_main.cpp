/*
 * Reads a port, starts a loopback HTTP server with the camera scripts and stays in the event loop.
 * It ends with 2 for a bad port and 1 when it cannot listen.
 */
#include <cstdio>

#include <QCommandLineParser>
#include <QGuiApplication>

#include "LoopbackCamera.h"

// Serves the scripted motion-JPEG cameras of the tests on 127.0.0.1 until stopped, and prints their
// addresses.
int main(int argc, char *argv[])
{
    // Must precede the application object, which picks its platform when built; a platform already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dederu-camera-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The scripted motion-JPEG cameras of the tests, on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."), QStringLiteral("port"),
                      QStringLiteral("8643")});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    // toUInt() accepts 70000, which the cast to quint16 below would turn into 4464.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "Invalid port\n");
        return 2;
    }
    LoopbackHttpServer server;
    server.setKeepsRequests(false);
    LoopbackCamera::serveScripts(server);
    // Started before the addresses are printed, since port 0 gets its real number only by
    // listening.
    if (!server.start(LoopbackHttpServer::Mode::CallerThread, quint16(port))) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("Scripted cameras (\"unauthorized\" takes the user \"%s\" and the password \"%s\"):\n",
                qPrintable(LoopbackCamera::kUser), qPrintable(LoopbackCamera::kPassword));
    for (const QString &name : LoopbackCamera::scriptNames())
        std::printf("  %s\n", qPrintable(server.url(QLatin1Char('/') + name).toString()));
    // Output to a pipe is buffered and exec() does not return while serving, so a reader would
    // otherwise wait for the addresses.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
