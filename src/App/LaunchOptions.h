#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

// What the command line asks of this run, checked before anything starts: a bad value is refused
// with a message rather than run as something else.
class LaunchOptions final {
public:
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };

    // `arguments` starts with the program's name, as argv does.
    static LaunchOptions parse(const QStringList &arguments);

    Action action() const { return m_action; }
    // The help or version text, or why the command line is refused.
    QString text() const { return m_text; }
    // "phone" or "tablet" when given.
    std::optional<QString> idiom() const { return m_idiom; }
    std::optional<int> quitAfterMilliseconds() const { return m_quitAfter; }
    // "Key=Value" texts of --set, checked by Configuration::setup.
    QStringList assignments() const { return m_assignments; }
    // The one argument: a link of the program's schemes, or a file to import (a path as given, or
    // the path of a "file:" URL, as desktop launchers pass it).
    std::optional<QUrl> link() const { return m_link; }
    std::optional<QString> file() const { return m_file; }

private:
    Action m_action = Action::Run;
    QString m_text;
    std::optional<QString> m_idiom;
    std::optional<int> m_quitAfter;
    QStringList m_assignments;
    std::optional<QUrl> m_link;
    std::optional<QString> m_file;
};
