#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "UI/Device.h"

// A start the launcher may paint the launch screen for before it loads the program: on a display,
// with nothing on the command line that the program could refuse, hand on or act on before its
// screens. Only --idiom and --quit-after, each once and well formed; a link, a file, a setting for
// the run, help, version or an option of Qt's own start the program as they always did, which
// checks them itself.
class PlainStart final {
public:
    // `arguments` starts with the program's name, as argv does.
    static std::optional<PlainStart> fromArguments(const QStringList &arguments);

    // Whether Qt can open a display, or would abort saying to reinstall.
    static bool hasDisplay(const QStringList &arguments);

    // The idiom the program starts in: the argument's, else the DeviceIdiom setting in the settings
    // file (read only, left as it is), else a phone.
    UserInterfaceIdiom idiom() const;

private:
    std::optional<UserInterfaceIdiom> m_idiom;
};
