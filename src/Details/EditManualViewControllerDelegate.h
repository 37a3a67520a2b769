#pragma once

class EditManualViewController;

// Told by the user-defined webcam editor when it closes: success after a saved edit, not after
// Cancel; and, 0.4 s after a new webcam was stored, that it was added.
class EditManualViewControllerDelegate {
public:
    virtual ~EditManualViewControllerDelegate() = default;
    virtual void editManualViewController(EditManualViewController * /*editor*/, bool /*success*/) {}
    virtual void addManualCamDone() {}
};
