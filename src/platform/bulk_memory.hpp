// Bulk memory: large regions for data that is written once and kept for a while (the records
// of a monitor's history, of a recovery, of an opened session). Where the system offers them,
// a region is backed by huge pages, so that the first touch of its memory costs one page fault
// per region instead of one per 4 KiB page; that fault cost, not the copying, is most of what
// building a large history costs.
#pragma once

#include <cstddef>

namespace morvel::platform {

// The size of every region; regions are aligned to it.
inline constexpr std::size_t kBulkRegionBytes = std::size_t{2} << 20;

// The count of released regions kept for reuse instead of going back to the system: a history
// that drops its oldest records and fills again reuses memory already touched.
inline constexpr std::size_t kKeptBulkRegions = 8;

// A region of `kBulkRegionBytes`, aligned to its size; its bytes are unspecified (a kept region
// holds what its last user left). Throws std::bad_alloc when the system has no memory for it.
void* allocate_bulk_region();

// Gives a region from `allocate_bulk_region` back: kept for reuse while fewer than
// `kKeptBulkRegions` are kept, else returned to the system. Any thread may call it.
void release_bulk_region(void* region) noexcept;

// Marks `bytes` at `at` inside a region as out of use (or in use again) for the address
// checker of sanitized builds, so that a read of memory given back is caught there as it is
// for the heap; nothing otherwise.
void mark_bulk_unused(const void* at, std::size_t bytes) noexcept;
void mark_bulk_used(const void* at, std::size_t bytes) noexcept;

}  // namespace morvel::platform
