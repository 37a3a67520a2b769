#pragma once

#include <QString>

// The shared folder that stands in for the cloud container: a folder that a file-sync tool keeps in
// step between machines, named by the setting CloudContainerFolder. Documents live in its
// "Documents" folder. Any thread.
class CloudContainer final {
public:
    CloudContainer() = delete;

    static constexpr const char *kFolderKey = "CloudContainerFolder";
    static constexpr const char *kDocumentsFolderName = "Documents";

    // The container's absolute path; empty when the setting is empty, or names something missing,
    // no folder or a folder this user cannot write to.
    static QString ubiquityContainer();
    static QString documentsFolder(const QString &container);
};
