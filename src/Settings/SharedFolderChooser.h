#pragma once

#include <functional>

#include <QString>

class QObject;

// The shared folder that cloud sync keeps in step with other machines, chosen in the window: the
// desktop's folder dialog, a question before a named folder that is missing is made, and sync
// started at once on the folder taken.
class SharedFolderChooser final {
public:
    SharedFolderChooser() = delete;

    static constexpr const char *kDialogName = "SharedFolderDialog";

    // The folder the setting names, whether or not it can be used; empty when none is named.
    static QString namedFolder();
    // Opens the folder dialog, or first asks whether to make the named folder when it is missing;
    // `taken` runs once a folder is in use. Problems are told in an alert.
    static void choose(QObject *presenter, const std::function<void()> &taken);
    // Takes the folder into use: the setting (also over one given on the command line for this
    // run), sync switched on and started. Empty when it worked, else the problem in words.
    static QString useFolder(const QString &path);
};
