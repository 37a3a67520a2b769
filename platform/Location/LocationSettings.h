#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The desktop's own settings of location access, where the person can allow the program to use the
// position. Only desktops whose settings program offers that page count; elsewhere there is none.
class LocationSettings final {
public:
    LocationSettings() = delete;

    struct Command {
        QString program;
        QStringList arguments;
    };

    // The program and arguments that open the page; none when this desktop has no such page.
    static std::optional<Command> command();
    static bool canOpen() { return command().has_value(); }
    // Starts the settings program on its own, with an argument list (no shell); false when there is
    // none or it could not start.
    static bool open();
};
