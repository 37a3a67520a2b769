#pragma once

#include <QString>
#include <QTemporaryDir>

// Points Paths (and with it UserDefaults, Documents and Caches) at a fresh temporary folder for the
// life of the object.
class TestPaths final {
public:
    TestPaths();
    ~TestPaths();
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
