/*
 * Starts the loopback social server with the chosen port and login mode, prints a command line
 * built from its settings and the address for viewing posts, then serves from the event loop. Exit
 * status 2 means a bad port, 1 a failed listen.
 */
#include <cstdio>

#include <QCommandLineParser>
#include <QGuiApplication>

#include "LoopbackSocialServer.h"

// The loopback social network as a program of its own: prints the settings that point Dederu+ at it
// and shows the posts it received on its page.
int main(int argc, char *argv[])
{
    // The variable is read when the application object is built, so it is set before; a caller's
    // own choice stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dederu-social-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A social network on 127.0.0.1 for trying posts without the internet."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."), QStringLiteral("port"),
                      QStringLiteral("8645")});
    parser.addOption({QStringLiteral("grant-at-once"), QStringLiteral("Grant a login without showing the page.")});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    // Port 0 passes and asks for a free port; values above 65535 are refused before the narrowing
    // cast.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "Invalid port\n");
        return 2;
    }
    LoopbackSocialServer server;
    server.http().setKeepsRequests(false);
    // Chosen before the start, so that the first login already meets the right mode.
    server.setLogin(parser.isSet(QStringLiteral("grant-at-once")) ? LoopbackSocialServer::Login::GrantAtOnce
                                                                   : LoopbackSocialServer::Login::AskOnPage);
    if (!server.start(LoopbackHttpServer::Mode::CallerThread, quint16(port))) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("Run dederu with these settings:\n  dederu");
    // Continues the line begun above, so that all settings form one command; the line break comes
    // with the next print.
    for (const QString &setting : server.settings())
        std::printf(" --set %s", qPrintable(setting));
    std::printf("\nPosts received: %s\n", qPrintable(server.graphBaseUrl()));
    // Shows the settings at once even when the output is a pipe, as exec() blocks while the server
    // runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
