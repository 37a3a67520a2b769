#pragma once

#include <QByteArray>
#include <QString>

// Writes the files of a cache folder that others can write to as well: a file or folder planted as
// a link must not carry what comes from the network to a file elsewhere.
class CacheFileWriter final {
public:
    CacheFileWriter() = delete;

    // Replaces the whole file at once, so that a reader sees the old or the new content. Refused
    // when the path is a link, or when its folder is not `folder` or inside it once links are
    // resolved.
    static bool replace(const QString &folder, const QString &path, const QByteArray &data);
};
