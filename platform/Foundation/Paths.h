#pragma once

#include <QString>

// Where the program keeps its files. Everything lies below one root, which tests point at a
// temporary folder: Documents (the user's lists), Caches (images, rebuilt at will), Preferences.
class Paths final {
public:
    Paths() = delete;

    static void setRoot(const QString &root);
    static QString root();
    static QString documentsDirectory();
    static QString cachesDirectory();
    static QString preferencesDirectory();
    // The settings file in Preferences; the folder is not made for it.
    static QString settingsFilePath();
    // Owner access only: files this run hands to other programs (mail attachments).
    static QString temporaryDirectory();
    // The person's picture folder; below the root when tests or DEDERU_HOME set one.
    static QString picturesDirectory();
};
