#pragma once

#include <utility>

#include <QObject>
#include <QString>
#include <QStringList>

// A module of the program's own (a plugin library, lib<name>.so) loaded the first time it is
// needed: what only it links stays out of every start. Modules lie beside the program as installed
// (DEDERU_MODULE_SUBDIR from the program's folder) and, for a run that sets one, in a folder of its
// own (tests), which is looked in first.
class PluginModule final {
public:
    PluginModule() = delete;

    static QStringList directories(const QString &chosen);
    // The module's plugin object, which stays loaded for the run; nullptr with the reasons in
    // `problem` when no directory holds a module that loads. From any thread; the object lives in
    // the first caller's.
    static QObject *load(const QString &name, const QStringList &directories, QString *problem);

    // The plugin object, as `Interface`, of the module beside the program: loaded by the first call
    // and kept for the run, with the reasons when it did not load (warned once, naming `what`). From
    // any thread.
    template <typename Interface>
    static Interface *loadOnce(const QString &name, const char *what, QString *problem = nullptr)
    {
        static const std::pair<Interface *, QString> loaded = [&] {
            QString why;
            auto *instance = qobject_cast<Interface *>(load(name, directories({}), &why));
            if (!instance)
                warnUnavailable(what, why);
            return std::pair<Interface *, QString>(instance, why);
        }();
        if (problem)
            *problem = loaded.second;
        return loaded.first;
    }

private:
    static void warnUnavailable(const char *what, const QString &problem);
};
