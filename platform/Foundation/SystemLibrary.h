#pragma once

#include <QLibrary>
#include <QString>

// A system library the program loads when it is first needed, not at its start: the dynamic loader
// maps every library a program links before main runs, and the rarely used ones (a legacy import's
// database engine, the XML form of property lists) only slowed every start. `library` is the name
// the loader knows it by (its SONAME); it stays loaded for the run. Its functions come as a table
// whose members bear the library's own names (SQLiteLibrary, PlistLibrary).
class SystemLibrary final {
    Q_DISABLE_COPY_MOVE(SystemLibrary)

public:
    explicit SystemLibrary(const char *library);

    template <typename Table>
    struct Loaded {
        Table functions;
        bool ok = false;
        QString error; // why not, when not ok
    };

    // Loads the library and fills the table with `resolveAll(library, table)` once, on the first
    // call from any thread; one table type per library.
    template <typename Table, typename ResolveAll>
    static const Loaded<Table> &loadOnce(const char *library, const QString &name, ResolveAll resolveAll)
    {
        static const Loaded<Table> loaded = [&] {
            Loaded<Table> result;
            static SystemLibrary system(library);
            result.ok = system.load() && resolveAll(system, result.functions);
            if (!result.ok)
                result.error = QStringLiteral("%1 is not available: %2").arg(name, system.errorString());
            return result;
        }();
        return loaded;
    }

    // Loads the library; false, with errorString(), when it is missing.
    bool load();
    // Resolves one function into `function`, typed as the library's header declares it.
    template <typename Function>
    bool resolve(const char *name, Function &function)
    {
        function = reinterpret_cast<Function>(m_library.resolve(name));
        if (!function && m_error.isEmpty())
            m_error = QStringLiteral("%1 lacks %2").arg(m_library.fileName(), QString::fromLatin1(name));
        return function != nullptr;
    }
    QString errorString() const { return m_error; }

private:
    QLibrary m_library;
    QString m_error;
};
