#include "LibraryPages.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Release {
    const QSet<QString> *kept = nullptr;
    quintptr page = 4096;
    qint64 bytes = 0;
};

bool hasTextRelocations(const dl_phdr_info *info)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC)
            continue;
        for (auto *entry = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + header.p_vaddr); entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0))
                return true;
        }
    }
    return false;
}

} // namespace

QSet<QString> LibraryPages::loadedLibraries()
{
    QSet<QString> libraries;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<QSet<QString> *>(data)->insert(QString::fromLocal8Bit(info->dlpi_name));
            return 0;
        },
        &libraries);
    return libraries;
}

qint64 LibraryPages::releaseAllBut(const QSet<QString> &kept)
{
    Release release;
    release.kept = &kept;
    release.page = quintptr(::sysconf(_SC_PAGESIZE));
    // The loader's list is walked under its lock: no library is loaded or unloaded meanwhile, so the
    // ranges are the library's until the walk ends.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &release = *static_cast<Release *>(data);
            if (!info->dlpi_name || info->dlpi_name[0] != '/' || release.kept->contains(QString::fromLocal8Bit(info->dlpi_name))
                || hasTextRelocations(info))
                return 0;
            // The page of the program headers stays: whatever walks the libraries reads it (this
            // walk, an unwinder's), and a fault there maps the file's neighbouring pages back too.
            const quintptr headers = reinterpret_cast<quintptr>(info->dlpi_phdr);
            const quintptr headersStart = headers & ~(release.page - 1);
            const quintptr headersEnd = (headers + info->dlpi_phnum * sizeof(ElfW(Phdr)) + release.page - 1) & ~(release.page - 1);
            std::vector<std::pair<quintptr, quintptr>> ranges;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &header = info->dlpi_phdr[i];
                // A writable segment holds the process's own bytes (relocations, data): dropping its
                // pages would bring back the file's.
                if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0)
                    continue;
                // Whole pages inside the segment only.
                const quintptr start = (info->dlpi_addr + header.p_vaddr + release.page - 1) & ~(release.page - 1);
                const quintptr end = (info->dlpi_addr + header.p_vaddr + header.p_memsz) & ~(release.page - 1);
                ranges.emplace_back(start, std::min(end, std::max(start, headersStart)));
                ranges.emplace_back(std::max(start, headersEnd), end);
            }
            for (const auto &[start, end] : ranges) {
                if (end > start && ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED) == 0)
                    release.bytes += qint64(end - start);
            }
            return 0;
        },
        &release);
    return release.bytes;
}
