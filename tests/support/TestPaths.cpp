/*
 * Sets the paths root, then resets the shared defaults, at both ends of its life.
 */
#include "TestPaths.h"

#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"

TestPaths::TestPaths()
{
    Paths::setRoot(m_dir.path());
    UserDefaults::standardUserDefaults().reset();
}

TestPaths::~TestPaths()
{
    Paths::setRoot({});
    UserDefaults::standardUserDefaults().reset();
}
