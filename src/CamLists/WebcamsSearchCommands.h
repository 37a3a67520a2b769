#pragma once

#include <QVariantList>

class WebcamsSearchViewController;

// The phone search screen's search commands and their outcome: sends the directory request a
// command stands for (a text, a place's position or a country), then brings the list, the map and
// the empty-result views in line with what came back; repeats the current search on reconnection.
class WebcamsSearchCommands final {
public:
    enum class Command { Text, Nearby, Country };

    explicit WebcamsSearchCommands(WebcamsSearchViewController &screen)
        : m_screen(screen)
    {}

    void runCommand(Command kind, const QVariantList &command);
    void finishSearch(bool loadMore, bool invoked, bool allowAlert);
    void wentOnline(int status);

private:
    void showNoResultAlert();

    WebcamsSearchViewController &m_screen;
};
