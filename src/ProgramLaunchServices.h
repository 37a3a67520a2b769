#pragma once

#include "LaunchServices.h"

// The launch services this program brings.
class ProgramLaunchServices : public LaunchServices {
public:
    // The legacy bookmarks database: its first use imports it; the caller loads the model next.
    void importLegacyBookmarks() override;
    // Forgets the import state of a database that was made; never makes one, so never imports.
    void resetDatabase() override;
};
