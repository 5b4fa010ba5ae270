#include "platform/heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_REPLACED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_REPLACED_ALLOCATOR 1
#endif
#endif

namespace platform {

bool PrepareHeap(std::size_t reserveBytes)
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(QV_REPLACED_ALLOCATOR)
    constexpr int kMappedFromBytes = 32 << 20; // the largest the C library allows
    constexpr int kKeptFreeBytes = 64 << 20;
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    // Fixed values also stop the library from moving its thresholds as blocks come and go.
    if (mallopt(M_MMAP_THRESHOLD, kMappedFromBytes) != 1 || mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes) != 1)
        return false;
    if (reserveBytes == 0)
        return true;
    if (reserveBytes >= std::size_t(kMappedFromBytes))
        reserveBytes = std::size_t(kMappedFromBytes) - kHugePage;
    // The reserve is one block that grows the heap and is freed at once: it becomes the
    // free top of the heap, kept there by the trim threshold, and later blocks are cut
    // from it. Only its whole 2 MB pages can be huge pages.
    auto *block = static_cast<char *>(std::malloc(reserveBytes));
    if (!block)
        return false;
    const std::uintptr_t first = (std::uintptr_t(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (std::uintptr_t(block) + reserveBytes) & ~(kHugePage - 1);
    bool marked = false;
#ifdef MADV_HUGEPAGE
    marked = end > first && madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE) == 0;
#endif
    std::free(block);
    return marked;
#else
    (void)reserveBytes;
    return false;
#endif
}

} // namespace platform
