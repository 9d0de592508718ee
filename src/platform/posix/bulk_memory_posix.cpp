#include "platform/bulk_memory.hpp"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

namespace morvel::platform {

namespace {

struct KeptRegions {
    std::mutex lock;
    std::array<void*, kKeptBulkRegions> regions{};
    std::size_t count = 0;
};

KeptRegions& kept_regions() {
    static KeptRegions* kept = new KeptRegions();  // never destroyed: released at any time
    return *kept;
}

}  // namespace

void* allocate_bulk_region() {
    {
        KeptRegions& kept = kept_regions();
        const std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.count != 0) {
            void* region = kept.regions[--kept.count];
            mark_bulk_used(region, kBulkRegionBytes);
            return region;
        }
    }
    // Twice the size is mapped so that an aligned region lies inside it; the two ends are
    // given back. The kernel backs an aligned, advised region with huge pages when it can,
    // and with ordinary pages otherwise.
    const std::size_t span = 2 * kBulkRegionBytes;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kBulkRegionBytes - 1) & ~(kBulkRegionBytes - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = span - head - kBulkRegionBytes;
    if (head != 0)
        ::munmap(mapped, head);
    if (tail != 0)
        ::munmap(reinterpret_cast<void*>(aligned + kBulkRegionBytes), tail);
    void* region = reinterpret_cast<void*>(aligned);
    // Advice only: without huge pages the region still works, a page at a time.
    (void)::madvise(region, kBulkRegionBytes, MADV_HUGEPAGE);
    return region;
}

void release_bulk_region(void* region) noexcept {
    if (region == nullptr)
        return;
    {
        KeptRegions& kept = kept_regions();
        const std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.count < kept.regions.size()) {
            mark_bulk_unused(region, kBulkRegionBytes);
            kept.regions[kept.count++] = region;
            return;
        }
    }
    mark_bulk_used(region, kBulkRegionBytes);
    ::munmap(region, kBulkRegionBytes);
}

void mark_bulk_unused(const void* at, std::size_t bytes) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

void mark_bulk_used(const void* at, std::size_t bytes) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
    (void)at;
    (void)bytes;
#endif
}

}  // namespace morvel::platform
