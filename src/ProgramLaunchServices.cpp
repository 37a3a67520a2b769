/*
 * Importing works by creating the shared database; resetting touches only one that already exists.
 */
#include "ProgramLaunchServices.h"

#include "DataModel/Database.h"

void ProgramLaunchServices::importLegacyBookmarks()
{
    Database::sharedDatabase();
}

void ProgramLaunchServices::resetDatabase()
{
    if (Database *database = Database::existingDatabase())
        database->resetDatabase();
}
