#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Stand-ins for the desktop's mail helpers while it lives, for the real launcher: a folder put first
// on PATH holds an xdg-email that ends with the status it is given and an xdg-open that succeeds;
// each writes the arguments of every run to a file of its own. The desktop's associations are ours
// too: with a handler for mail links, or with none. An xdg-email given seconds takes that long
// before it ends, as the real one does while it looks for a mail program.
class FakeMailPrograms final {
public:
    FakeMailPrograms(int mailExitCode, bool mailLinkHandler, int mailSeconds = 0);
    ~FakeMailPrograms();

    bool isValid() const { return m_valid; }
    // The arguments of each finished run of "xdg-email" or "xdg-open", oldest first.
    QList<QStringList> runs(const QString &program) const;
    // How many runs of the program began, finished or not.
    int starts(const QString &program) const;

private:
    bool writeProgram(const QString &program, int exitCode, int seconds);
    bool writeFile(const QString &path, const QByteArray &text);

    QTemporaryDir m_dir;
    QList<QPair<const char *, QByteArray>> m_saved;
    bool m_valid = false;
};
