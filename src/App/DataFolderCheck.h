#pragma once

#include <QString>

class AlertView;
class QObject;

// Whether the program can keep its files in its data folder (Paths::root(), moved by DEDERU_HOME).
// When it cannot, the person hears of it at start, with the path, on the console and in an alert;
// the program runs on what it can read.
class DataFolderCheck final {
public:
    DataFolderCheck() = delete;

    // Why nothing can be saved under `root`, as a sentence naming the path; empty when all is well.
    static QString problemWithFolder(const QString &root);

    // The alert for a problem, shown over the key window; owned by `parent`.
    static AlertView *showAlert(const QString &problem, QObject *parent);

    // What a second start on a folder another program holds says, naming the folder.
    static QString alreadyRunningMessage(const QString &root);
    // The alert for it, over the key window; owned by `parent`.
    static AlertView *showAlreadyRunningAlert(const QString &root, QObject *parent);
};
