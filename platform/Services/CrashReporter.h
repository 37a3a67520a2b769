#pragma once

#include <QString>

// Client of the crash-report service. For now it only tells whether this is a store build: set at
// build time (DEDERU_STORE_BUILD) or by the "StoreBuild" setting; neither means a test build.
class CrashReporter final {
    Q_DISABLE_COPY_MOVE(CrashReporter)

public:
    static inline const QString kStoreBuildKey = QStringLiteral("StoreBuild");

    static CrashReporter &shared();

    bool isStoreBuild() const;

private:
    CrashReporter() = default;
};
