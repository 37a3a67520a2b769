#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// The standard error of the programs a test starts, kept in a file a program (beside the test's
// own output, not mixed into it, so that a failure's own lines stay in view). At the end of each
// test function, check() fails it on a sanitizer's report in any of them and, when the function
// failed, shows the last lines of each.
class ProgramErrorOutput final {
public:
    // The files go into this folder, which must outlive the programs.
    explicit ProgramErrorOutput(QString folder);

    // Before program.start(): its standard error goes, appended, to the file under this name. A
    // log the program keeps of its own is shown with it when the function fails.
    void attach(QProcess &program, const QString &name, const QString &logFile = {});

    // From the test's cleanup(), once the function's programs ended: a sanitizer's report from any
    // of them fails the function; the files are forgotten for the next.
    void check();

    // The first sanitizer report in the files, empty when there is none.
    QString sanitizerReport() const;

private:
    QString m_folder;
    QStringList m_files;
    QStringList m_logs;
};
