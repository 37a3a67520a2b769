#pragma once

#include <cstddef>

// A buffer of tens of megabytes written once from end to end (an archive of a long list, the tables
// its writer keeps) takes a page fault for every 4 KiB it first touches; on a virtual machine each
// fault costs microseconds, and they were most of such a write's time. Asked for here, the kernel
// backs the buffer's whole 2 MiB stretches with huge pages where it can: one fault for each.
class HugePages final {
public:
    HugePages() = delete;

    // Asks for huge pages in the whole 2 MiB stretches of the range; smaller ranges, and systems
    // without them, are left as they are. Only a hint: the contents do not change.
    static void advise(const void *data, std::size_t bytes);

    static constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
};
