#pragma once

// Whether this test runs in the sanitizer build, which makes the programs it starts several times
// slower and larger: tests that move much data give that build more time, or less data.
class SanitizerBuild final {
public:
    SanitizerBuild() = delete;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DEDERU_SANITIZER_BUILD_ACTIVE 1
#endif
#endif
#ifdef DEDERU_SANITIZER_BUILD_ACTIVE
    static constexpr bool kActive = true;
#else
    static constexpr bool kActive = false;
#endif
#undef DEDERU_SANITIZER_BUILD_ACTIVE
};
