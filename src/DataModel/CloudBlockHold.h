#pragma once

// One holder's share of the model's cloud block (LocationsList::setBlockiCloud): an editor holds it
// while the person edits, and letting go gives back the value it found, so that a block another
// holder took (an editor under a collection manager, say) stays up until that one lets go too.
class CloudBlockHold final {
public:
    CloudBlockHold() = default;
    CloudBlockHold(const CloudBlockHold &) = delete;
    CloudBlockHold &operator=(const CloudBlockHold &) = delete;

    // Blocks; a second hold keeps the value found by the first.
    void hold();
    // Gives back the value found; nothing when not held.
    void release();
    bool isHeld() const { return m_held; }

private:
    bool m_held = false;
    bool m_found = false;
};
