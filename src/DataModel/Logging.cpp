/*
 * Connects the log sinks to the shared Logger, applies the stored log level to the class levels
 * and the console, and reads the log files back as one text. An instance does nothing to the
 * Logger's sinks until setup() runs, which works once per instance and publishes it in
 * s_setUpLogging. The static level and problem functions find the live instance through that
 * pointer and have a reduced path for when there is none. Stored levels are masked to their low
 * four bits when applied, and the Event flag is added to each class level.
 */
#include "Logging.h"

#include <cstdio>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "PSDDFormatter.h"
#include "Services/ConsoleLogSink.h"
#include "Services/CrashReporter.h"
#include "Services/FileLogSink.h"
#include "Services/Logger.h"
#include "Services/RemoteLogViewerSink.h"

namespace {

// Stored levels leave the event flag out. In logLevelTitle's numbers 3 becomes 19, "Warn", and 15
// becomes 31, "Verb".
constexpr int kStoreBuildLevel = 3;
constexpr int kTestBuildLevel = 15;
constexpr int kGlobalLevelMask = 15;

// The local static makes the registration run once, however many callers come. Functions that go
// through LogLevel::all() or find() need it first, or they could miss classes that have not logged
// yet.
void ensureClassLevels() {
    static const bool registered = [] {
        for (const QString &name : Logging::classNamesWithLogLevel())
            LogLevel::named(name);
        return true;
    }();
    Q_UNUSED(registered);
}

// The returned function shares ownership of the formatter, so the formatter lives as long as the
// sink's function does, and later changes to it show in the sink's output.
LogFormatter formatterFunction(std::shared_ptr<PSDDFormatter> formatter) {
    return [formatter](const LogMessage &message) { return formatter->formatLogMessage(message); };
}

// The instance whose setup ran: setGlobalLogLevel tells its console.
Logging *s_setUpLogging = nullptr;

} // namespace

QStringList Logging::classNamesWithLogLevel() {
    return {QStringLiteral("LocationsAppDelegate"), QStringLiteral("Database"),
            QStringLiteral("WebcamElement"),        QStringLiteral("LocationsList"),
            QStringLiteral("ImageQueueController"), QStringLiteral("WebcamTravelQueueController"),
            QStringLiteral("PhotoViewController"),  QStringLiteral("ImageScrollView"),
            QStringLiteral("BookmarkDocument"),     QStringLiteral("RearViewController")};
}

Logging &Logging::sharedLogging() {
    static Logging logging(logsDirectory());
    return logging;
}

QString Logging::logsDirectory() {
    // Named, not made: --help names it without touching the data folder; the log makes it.
    return Paths::root() + QStringLiteral("/Caches/Logs");
}

QString Logging::logFilePath() {
    return QDir(logsDirectory()).filePath(QStringLiteral("dederu.log"));
}

// The directory is the caller's, but the base name comes from logFilePath(), so an instance with
// another directory still writes files named after "dederu".
Logging::Logging(const QString &logsDirectory)
    : m_fileLogger(std::make_shared<FileLogSink>(logsDirectory, QFileInfo(logFilePath()).completeBaseName())) {
    Logger::shared(); // made first, so it outlives this object
    ensureClassLevels();
}

// The Logger outlives this object, so the sinks added here must be taken out again. The pointer is
// cleared only when it is this instance's, because another instance may have been set up since.
Logging::~Logging() {
    if (s_setUpLogging == this)
        s_setUpLogging = nullptr;
    for (const auto &sink : m_addedSinks)
        Logger::shared().removeSink(sink);
}

void Logging::addSink(std::shared_ptr<LogSink> sink) {
    // The Logger gets its copy before the pointer is moved into the list the destructor works
    // from.
    Logger::shared().addSink(sink);
    m_addedSinks.push_back(std::move(sink));
}

void Logging::setup() {
    if (m_isSetUp)
        return;
    m_isSetUp = true;
    // Rolled before the sink joins the Logger, so no message from the Logger reaches it ahead of
    // the roll.
    m_fileLogger->rollLogFile();
    addSink(m_fileLogger);
    // Set before the problem handler is installed, so that a problem met while the defaults are
    // read below also reaches the log file.
    s_setUpLogging = this;

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setProblemHandler(&Logging::reportProblem);
    int defaultLevel = kStoreBuildLevel;
    // In a store build the console and the remote viewer stay null; applyLevel and
    // switchRemoteViewer test for that.
    if (!CrashReporter::shared().isStoreBuild()) {
        defaultLevel = kTestBuildLevel;
        m_consoleFormatter = std::make_shared<PSDDFormatter>();
        m_console = std::make_shared<ConsoleLogSink>(formatterFunction(m_consoleFormatter));
        addSink(m_console);
        // The viewer has a formatter of its own, so turning source lines on or off for the console
        // does not change what it sends.
        m_remoteViewer = std::make_shared<RemoteLogViewerSink>(formatterFunction(std::make_shared<PSDDFormatter>()));
        addSink(m_remoteViewer);
        if (!defaults.hasStoredValue(kRemoteLogViewerEnabledKey)) {
            defaults.setBool(false, kRemoteLogViewerEnabledKey);
            defaults.synchronize();
        }
        // A value given for the run (--set) wins over the stored one.
        m_bonjourOn = defaults.boolForKey(kRemoteLogViewerEnabledKey);
        switchRemoteViewer(m_bonjourOn);
    }

    defaults.registerDefaults({{kGlobalLogLevelKey, defaultLevel}});
    // A level already stored is left alone: a stored 15 stays in force even where the default is
    // 3.
    if (!defaults.hasStoredValue(kGlobalLogLevelKey)) {
        defaults.setInteger(defaultLevel, kGlobalLogLevelKey);
        defaults.synchronize();
    }
    // Applied without storing: a level given for the run stays out of the file, and a word the
    // person wrote there stays theirs.
    applyLevel(static_cast<int>(defaults.integerForKey(kGlobalLogLevelKey)));
    Logger::shared().log(LogFlag::Event, QStringLiteral("Startup"), __FILE__, __LINE__, __func__);
}

void Logging::applyLevel(int level) {
    // Level 0 leaves just the Event flag, so events still pass the class levels when everything
    // else is off.
    for (LogLevel *classLevel : LogLevel::all())
        classLevel->set((level & kGlobalLevelMask) | LogFlag::Event);
    if (m_console) {
        // Events (start-up, quitting) belong to the informative lines; source lines to verbose ones.
        const int shown = (level & kGlobalLevelMask) | ((level & LogFlag::Info) ? LogFlag::Event : 0);
        // The console is stricter than the class levels: without the Info bit it hides events,
        // though the classes still let them through to the other sinks.
        m_console->setShownFlags(shown);
        m_consoleFormatter->setShowsSourceLine((level & LogFlag::Verbose) != 0);
    }
}

// The text is redacted once, before either output sees it. Until an instance is set up, stderr is
// the only output.
void Logging::reportProblem(const QString &problem) {
    const QString line = Logger::redact(problem);
    std::fprintf(stderr, "dederu: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!s_setUpLogging)
        return;
    LogMessage message;
    message.flag = LogFlag::Error;
    message.message = line;
    message.timestampMs = QDateTime::currentMSecsSinceEpoch();
    // Goes straight to the file sink, past the Logger and the class levels, so no level setting
    // can hide it.
    s_setUpLogging->m_fileLogger->write(message);
}

void Logging::switchRemoteViewer(bool on) {
    if (!m_remoteViewer)
        return;
    if (on) {
        // Host and port are read at each switching on, so a changed address takes effect after
        // switching off and on again.
        const UserDefaults &defaults = UserDefaults::standardUserDefaults();
        const QString host = defaults.stringForKey(kRemoteLogViewerHostKey).trimmed();
        const qint64 port = defaults.integerForKey(kRemoteLogViewerPortKey);
        // The range is checked before the cast to 16 bits, which would turn 65537 into port 1. If
        // either value is unusable, both are cleared.
        const bool valid = !host.isEmpty() && port > 0 && port <= 65535;
        m_remoteViewer->setViewer(valid ? host : QString(), valid ? static_cast<quint16>(port) : 0);
    }
    m_remoteViewer->setEnabled(on);
}

void Logging::setBonjourOn(bool on) {
    // An unchanged value returns before the store is touched, so asking for the state already in
    // force does not write down a value given just for the run.
    if (on == m_bonjourOn)
        return;
    m_bonjourOn = on;
    switchRemoteViewer(on);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(on, kRemoteLogViewerEnabledKey);
    defaults.synchronize();
}

QString Logging::logFilesContent(int maxSize) const {
    // The Logger is flushed first so that messages it still holds reach the sink before the sink
    // itself is flushed.
    Logger::shared().flush();
    m_fileLogger->flush();
    QString text;
    const QStringList newestFirst = m_fileLogger->sortedLogFilePaths();
    // Walking the newest-first list backwards puts the newest text at the end, which is the part
    // right() keeps: of 500 characters with a maxSize of 200, the last 200. Sizes count QString
    // characters, not bytes. A file that cannot be opened is left out.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        QFile file(*it);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    if (maxSize <= 0)
        return {};
    return text.size() > maxSize ? text.right(maxSize) : text;
}

void Logging::setupLogging() {
    sharedLogging().setup();
}

std::shared_ptr<FileLogSink> Logging::fileLogger() {
    return sharedLogging().file();
}

QString Logging::getLogFilesContentWithMaxSize(int maxSize) {
    return sharedLogging().logFilesContent(maxSize);
}

// Expects a class level with the event flag in it: 19 is 16 + 3. A value without the flag, such as
// 3, falls to the default title like 31 does.
QString Logging::logLevelTitle(int classLevel) {
    switch (classLevel) {
    case 16:
        return QStringLiteral("Off");
    case 17:
        return QStringLiteral("Err!");
    case 19:
        return QStringLiteral("Warn");
    case 23:
        return QStringLiteral("Info");
    default:
        return QStringLiteral("Verb");
    }
}

// Nothing is stored, and the next global level overwrites it. A name that is not registered is
// ignored.
void Logging::setLogLevel(int level, const QString &className) {
    ensureClassLevels();
    if (LogLevel *classLevel = LogLevel::find(className))
        classLevel->set((level & kGlobalLevelMask) | LogFlag::Event);
}

int Logging::globalLogLevel() {
    ensureClassLevels();
    const QList<LogLevel *> levels = LogLevel::all();
    if (levels.isEmpty())
        return -1;
    // One class set to a different level is enough for -1, so callers must take that as "mixed"
    // and not as a level.
    const int common = levels.first()->value();
    for (const LogLevel *level : levels) {
        if (level->value() != common)
            return -1;
    }
    return common;
}

void Logging::setGlobalLogLevel(int level) {
    ensureClassLevels();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(level, kGlobalLogLevelKey);
    defaults.synchronize();
    // A set-up instance also adjusts its console. Without one just the class levels change, and a
    // later setup() picks up the stored value. The value is stored as given and masked on use, so
    // 19 acts like 3.
    if (s_setUpLogging) {
        s_setUpLogging->applyLevel(level);
        return;
    }
    for (LogLevel *classLevel : LogLevel::all())
        classLevel->set((level & kGlobalLevelMask) | LogFlag::Event);
}

bool Logging::isBonjourLoggingOn() {
    return sharedLogging().bonjourOn();
}

void Logging::setBonjourLogging(bool on) {
    sharedLogging().setBonjourOn(on);
}
