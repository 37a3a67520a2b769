#include "HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void HugePages::advise(const void *data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Below two huge pages the stretch inside is at most one, and the fault count hardly changes.
    if (!data || bytes < 2 * kHugePageBytes)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(std::uintptr_t(kHugePageBytes) - 1);
    const std::uintptr_t last = (begin + bytes) & ~(std::uintptr_t(kHugePageBytes) - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
