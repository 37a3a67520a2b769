/*
 * Keeps a document object in step with a package folder on disk. Opening, saving, closing and
 * reverting each queue a job on the serial worker, and the job posts its outcome back to the
 * object's thread, where the state, the busy count and the known fingerprint change. That
 * fingerprint, taken at each read and successful save, later tells a change made by others from
 * one the document made itself. Watching starts after a successful open, save or revert and ends
 * with the close.
 */
#include "CloudDocument.h"

#include <atomic>

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

#include "Foundation/DelayedCall.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/NotificationCenter.h"

namespace {

const QString kRereadCall = QStringLiteral("reread");

// A negative value means not looked up yet: openDelayMs() then replaces it with the environment's
// value. A delay set by a test beforehand is found here first, and the environment is not asked.
std::atomic<int> s_openDelayMs{-1};

int openDelayMs()
{
    int delay = s_openDelayMs.load();
    if (delay < 0) {
        // An unset or non-numeric variable gives 0 and a negative one is raised to 0, so the
        // stored value no longer counts as not looked up.
        delay = qMax(0, qEnvironmentVariableIntValue("DEDERU_TEST_CLOUD_OPEN_DELAY_MS"));
        s_openDelayMs = delay;
    }
    return delay;
}

bool hasConflictCopies(const QString &packagePath)
{
    const QDir package(packagePath);
    const QStringList names = package.entryList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(names.cbegin(), names.cend(), [](const QString &name) { return CloudPackage::isConflictCopy(name); });
}

} // namespace

CloudDocument::CloudDocument(const QString &fileURL)
    : m_fileURL(QFileInfo(fileURL).absoluteFilePath()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("CloudDocument")))
{
}

CloudDocument::~CloudDocument()
{
    DelayedCall::cancelPreviousPerformRequests(this);
    // Work still running must not hand a result to a document that is going.
    m_queue.reset();
}

void CloudDocument::setOpenDelayForTesting(int milliseconds)
{
    s_openDelayMs = milliseconds;
}

QDateTime CloudDocument::fileModificationDate() const
{
    const QFileInfo info(m_fileURL);
    return info.exists() ? info.fileTime(QFileDevice::FileModificationTime).toUTC() : QDateTime();
}

void CloudDocument::read(bool delayed, std::function<void(bool)> done)
{
    // Counted before the job is queued, so that rereadIfChanged() sees the work as under way from
    // the request until its result is delivered.
    ++m_busy;
    const QString path = m_fileURL;
    m_queue->async([this, path, delayed, done = std::move(done)] {
        if (delayed && openDelayMs() > 0)
            QThread::msleep(openDelayMs());
        // The fingerprint comes before the members: a change landing between the two leaves the
        // older print on record, so the next check finds a difference and reads again. Taken
        // afterwards, the print would cover a change that was never loaded.
        const QString print = CloudPackage::fingerprint(path);
        const std::optional<CloudPackage::Members> members = CloudPackage::read(path);
        QMetaObject::invokeMethod(
            this,
            [this, members, print, done] {
                --m_busy;
                // Recorded even when loading fails, so that further events do not read the same
                // unusable contents again until something in them changes.
                m_knownFingerprint = print;
                done(loadFromContents(members));
            },
            Qt::QueuedConnection);
    });
}

int CloudDocument::stateAfterReading() const
{
    // The value is built anew and not merged with the old one, so a successful read or save also
    // clears StateClosed and StateSavingError.
    return hasConflictCopies(m_fileURL) ? StateInConflict : StateNormal;
}

void CloudDocument::setState(int state, bool announce)
{
    const bool changed = state != m_state;
    m_state = state;
    // A re-read that goes from 0 to 0 must still tell listeners of new contents, so it forces the
    // announcement. A successful save does not: 0 to 0 stays silent, 4 to 0 is announced.
    if (announce || changed)
        postStateChanged();
}

void CloudDocument::postStateChanged()
{
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kStateChangedNotification),
                                                         QVariant::fromValue<QObject *>(this));
}

void CloudDocument::openWithCompletionHandler(Completion completion)
{
    read(true, [this, completion](bool loaded) {
        if (loaded) {
            setState(stateAfterReading(), true);
            startWatching();
        }
        if (completion)
            completion(loaded);
    });
}

void CloudDocument::saveToURL(const QString &url, SaveOperation operation, Completion completion)
{
    Contents make = contentsForType();
    if (!make) {
        // Queued and not called directly, so that the completion runs after saveToURL() has
        // returned, as it does for a save that reaches the worker. The document keeps its former
        // path.
        QMetaObject::invokeMethod(
            this, [completion] { if (completion) completion(false); }, Qt::QueuedConnection);
        return;
    }
    m_fileURL = QFileInfo(url).absoluteFilePath();
    ++m_busy;
    // The job works on its own copy of the path, since a later save or revert may change m_fileURL
    // while this one still waits.
    const QString path = m_fileURL;
    const bool removeOthers = operation == SaveForOverwriting;
    m_queue->async([this, path, make = std::move(make), removeOthers, completion] {
        QString error;
        const std::optional<CloudPackage::Members> contents = make();
        const bool written = contents && CloudPackage::write(path, *contents, removeOthers, &error);
        const QString print = CloudPackage::fingerprint(path);
        QMetaObject::invokeMethod(
            this,
            [this, written, print, completion] {
                --m_busy;
                if (written) {
                    // With the print of our own write on record, the watcher events it causes
                    // compare equal in rereadIfChanged() and lead to no read.
                    m_knownFingerprint = print;
                    setState(stateAfterReading(), false);
                    startWatching();
                } else {
                    // The error is added to what holds already: a document in conflict goes from 2
                    // to 6.
                    setState(m_state | StateSavingError, true);
                }
                if (completion)
                    completion(written);
            },
            Qt::QueuedConnection);
    });
}

void CloudDocument::closeWithCompletionHandler(Completion completion)
{
    // Stopped at once so that no event starts a re-read during the close, and again on delivery,
    // because a save queued earlier starts the watcher anew when its result arrives.
    stopWatching();
    ++m_busy;
    // Behind the writes already asked for.
    m_queue->async([this, completion] {
        QMetaObject::invokeMethod(
            this,
            [this, completion] {
                --m_busy;
                stopWatching();
                setState(StateClosed, true);
                if (completion)
                    completion(true);
            },
            Qt::QueuedConnection);
    });
}

void CloudDocument::revertToContentsOfURL(const QString &url, Completion completion)
{
    m_fileURL = QFileInfo(url).absoluteFilePath();
    read(false, [this, completion](bool loaded) {
        // The caller hears of the revert first; the state change that follows brings the contents
        // to whoever listens.
        if (completion)
            completion(loaded);
        if (loaded) {
            setState(stateAfterReading(), true);
            startWatching();
        }
    });
}

void CloudDocument::startWatching()
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &CloudDocument::packageTouched);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &CloudDocument::packageTouched);
    }
    // The parent folder is watched as well, since replacing the whole package shows up there.
    // Members are watched one by one because a folder's watch reports entries that come and go,
    // not bytes written into an existing file.
    QStringList paths{m_fileURL, QFileInfo(m_fileURL).absolutePath()};
    for (const QString &name : QDir(m_fileURL).entryList(QDir::Files))
        paths.append(QDir(m_fileURL).filePath(name));
    for (const QString &path : std::as_const(paths)) {
        if (QFileInfo::exists(path) && !m_watcher->files().contains(path) && !m_watcher->directories().contains(path))
            m_watcher->addPath(path);
    }
}

void CloudDocument::stopWatching()
{
    DelayedCall::cancelPreviousPerformRequests(this, kRereadCall);
    delete m_watcher;
    m_watcher = nullptr;
}

void CloudDocument::packageTouched()
{
    if (!m_watcher)
        return;
    // A package replaced whole or a member renamed in drops out of the watch list.
    startWatching();
    DelayedCall::cancelPreviousPerformRequests(this, kRereadCall);
    // Each event moves the deadline: events at 0.0, 0.4 and 0.9 seconds lead to a single check at
    // about 1.9 seconds.
    DelayedCall::perform(this, kChangeSettleSeconds, [this] { rereadIfChanged(); }, kRereadCall);
}

void CloudDocument::rereadIfChanged()
{
    if (m_state & StateClosed)
        return;
    if (m_busy > 0) {
        // Our own write or read is under way; look again once it settled.
        DelayedCall::perform(this, kChangeSettleSeconds, [this] { rereadIfChanged(); }, kRereadCall);
        return;
    }
    if (CloudPackage::fingerprint(m_fileURL) == m_knownFingerprint)
        return;
    read(false, [this](bool loaded) {
        if (!loaded || (m_state & StateClosed))
            return;
        setState(stateAfterReading(), true);
    });
}
