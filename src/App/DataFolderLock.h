#pragma once

#include <functional>

#include <QString>

// One program at a time on a data folder: two would each rewrite the lists without the other's
// changes. The lock lies in the user's runtime folder, named from the data folder's canonical path,
// so it is taken before anything opens a file in the data folder and two spellings of one folder
// share it. The lock is the system's lock on that file, which ends with its holder: a file left by a
// program that died is taken over. Taking it writes nothing, so no start waits for the disk.
class DataFolderLock final {
public:
    enum class Outcome { Taken, HeldByAnother, Unavailable };

    explicit DataFolderLock(const QString &root);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // Held until this object goes.
    Outcome tryLock();
    QString lockFilePath() const { return m_path; }
    // The folder as the lock names it: symbolic links resolved, also below a part not yet made.
    static QString canonicalFolder(const QString &root);
    static QString lockFilePathFor(const QString &root);

    // The lock taken, handed on: this object lets it go without releasing it, and `adopt` takes it
    // over in another: the launcher that painted the launch screen, then the program it loads.
    int release();
    void adopt(int fd);

    // Tests run another start inside the two windows that the lock's order closes: after a start
    // opened the file and before it locks it, and while a holder lets go.
    enum class Step { Opened, LettingGo };
    static void setStepHookForTesting(std::function<void(Step)> hook);

private:
    void unlock();
    void writeHolder();

    QString m_path;
    int m_fd = -1;
};
