#pragma once

#include <QString>

// The shared folder that stands in for the cloud container: a folder that a file-sync tool keeps in
// step between machines, named by the setting CloudContainerFolder. Documents live in its
// "Documents" folder. The sync tool must keep modification times, since documents carry their
// change times in them. Any thread.
class CloudContainer final {
public:
    CloudContainer() = delete;

    static constexpr const char *kFolderKey = "CloudContainerFolder";
    static constexpr const char *kDocumentsFolderName = "Documents";

    // The container's absolute path; empty when the setting is empty, or names something missing,
    // no folder or a folder this user cannot write to.
    static QString ubiquityContainer();
    static QString documentsFolder(const QString &container);

    // Whether a file of the container is on this machine. A shared folder holds only whole files,
    // so only a test makes one not downloaded; starting its download brings it back.
    static bool isDownloaded(const QString &path);
    static bool startDownloadingUbiquitousItem(const QString &path, QString *error = nullptr);
    static void setNotDownloadedForTesting(const QString &path, bool notDownloaded);
};
