#pragma once

// Whether a secret store answers (the tests' private keyring session); keychain tests skip without.
class TestKeychain final {
public:
    TestKeychain() = delete;
    static bool answers();
};
