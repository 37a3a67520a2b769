#pragma once

class QObject;
class WebcamElement;

// Before the user-defined webcam editor saves: whether a login to keep, new or changed, can go into
// the keyring, where alone it is kept.
class EditManualKeyringCheck final {
public:
    // True when there is no login to store anew, or the keyring takes it; else the person is told why
    // and what to do, in an alert under `parent`, and nothing is to be saved.
    static bool takesTheLogin(const WebcamElement &working, const WebcamElement *stored, bool adding,
                              QObject *parent);
};
