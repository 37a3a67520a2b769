/*
 * Turns path macros set at compile time into strings. Fixtures and regressions hang off the source
 * tree and the output folder off the build tree; the other paths have macros of their own, and no
 * path is checked for existence.
 */
#include "TestFolders.h"

QString TestFolders::sourceTree()
{
    return QStringLiteral(DEDERU_SOURCE_TREE);
}

QString TestFolders::buildTree()
{
    return QStringLiteral(DEDERU_BUILD_TREE);
}

QString TestFolders::fixtures()
{
    return sourceTree() + QStringLiteral("/tests/fixtures");
}

QString TestFolders::regressions()
{
    return sourceTree() + QStringLiteral("/tests/fuzz/regressions");
}

QString TestFolders::output()
{
    return buildTree() + QStringLiteral("/test-output");
}

QString TestFolders::modules()
{
    return QStringLiteral(DEDERU_MODULE_TREE);
}

QString TestFolders::program()
{
    return QStringLiteral(DEDERU_PROGRAM_FILE);
}

QString TestFolders::modelSteps()
{
    return QStringLiteral(DEDERU_MODEL_STEPS_FILE);
}
