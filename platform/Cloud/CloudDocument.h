#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "CloudPackage.h"

class QFileSystemWatcher;
class SerialQueue;

// A document stored as a package in a shared folder. Subclasses give the members to write
// (contentsForType) and take the members read (loadFromContents); those hooks and every completion
// run on the main thread, the file work on the document's own worker, in the order asked. The
// members to write are made on the worker too, from what contentsForType took, so that a long
// archive never holds the screen. A completion whose document is gone is dropped.
//
// Each change of the state value is announced with kStateChangedNotification (object: the document
// as a QObject pointer): 0 after an open or a re-read, 1 after a close, 2 added while a member has
// conflict copies, 4 after a failed write; 8 never occurs with a shared folder. While open, the
// package is watched: one second after the last of a burst of changes that our own saves did not
// make, the document is read again, then the state change is announced once.
class CloudDocument : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudDocument)

public:
    enum State : int {
        StateNormal = 0,
        StateClosed = 1,
        StateInConflict = 2,
        StateSavingError = 4,
        StateEditingDisabled = 8,
    };
    enum SaveOperation { SaveForCreating, SaveForOverwriting };
    using Completion = std::function<void(bool success)>;
    // Runs on the worker and owns what it works on; nothing: the save fails.
    using Contents = std::function<std::optional<CloudPackage::Members>()>;

    static constexpr const char *kStateChangedNotification = "CloudDocumentStateChanged";
    static constexpr double kChangeSettleSeconds = 1.0;

    explicit CloudDocument(const QString &fileURL);
    ~CloudDocument() override;

    QString fileURL() const { return m_fileURL; }
    int documentState() const { return m_state; }
    // The package folder's modification date; invalid when there is none.
    QDateTime fileModificationDate() const;

    void openWithCompletionHandler(Completion completion);
    // Creating writes the package also over one that exists; overwriting removes the members the
    // contents leave out.
    void saveToURL(const QString &url, SaveOperation operation, Completion completion);
    void closeWithCompletionHandler(Completion completion);
    void revertToContentsOfURL(const QString &url, Completion completion);

    // Holds every later open inside its read for the milliseconds, so that a test can stop the
    // process there; also read from DEDERU_TEST_CLOUD_OPEN_DELAY_MS.
    static void setOpenDelayForTesting(int milliseconds);

protected:
    // Main thread: a snapshot of what to save and the work that makes the members of it. No
    // function: nothing to save, and the save fails.
    virtual Contents contentsForType() = 0;
    // Nothing when the package could not be read. False: the open fails.
    virtual bool loadFromContents(const std::optional<CloudPackage::Members> &contents) = 0;

private:
    void read(bool delayed, std::function<void(bool)> done);
    void setState(int state, bool announce);
    int stateAfterReading() const;
    void startWatching();
    void stopWatching();
    void packageTouched();
    void rereadIfChanged();
    void postStateChanged();

    QString m_fileURL;
    int m_state = StateClosed;
    int m_busy = 0;
    QString m_knownFingerprint;
    QFileSystemWatcher *m_watcher = nullptr;
    std::unique_ptr<SerialQueue> m_queue;
};
