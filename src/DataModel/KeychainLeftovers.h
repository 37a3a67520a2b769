#pragma once

#include <functional>
#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

// Login items of cameras that are no bookmark any more: a run stopped during a removal leaves them
// in the keyring. Each removal first notes the camera's accounts in the data folder, and the start
// finds which of those still have items with one search over the program's own items and removes
// them, off the main thread. Only noted accounts go: another data folder's cameras share the keyring.
// Items of a camera the lists hold, of one an import stopped half-way brings (its note), and of one
// added while the search ran stay. Main thread.
class KeychainLeftovers final {
public:
    KeychainLeftovers() = delete;

    // Searches on a worker, decides on the main thread once the lists' saves under way have ended,
    // removes on a worker; `done` then runs on the main thread with the number of accounts whose
    // items went (nothing when the search failed or a pending import note could not be read, and
    // nothing was removed).
    static constexpr const char *kNoteFileName = "login-removals.json";
    // Notes the accounts of a camera about to be removed, before its removal changes anything.
    static void noteRemoval(const QStringList &accounts);

    static void removeLater(std::function<void(std::optional<int> removed)> done = {});

    // The accounts among `found` that a removal noted and no camera needs: none of `kept`, nor named by the pending
    // import note (its ids, and the addresses of its cameras, under which former versions kept a
    // login). Nothing when the note is there but cannot be read.
    static std::optional<QStringList> leftovers(const QStringList &found, const QSet<QString> &kept,
                                                const QSet<QString> &noted);
};
