#include "platform/bulk_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace morvel::platform {
namespace {

// Regions are aligned and writable end to end; released ones are handed out again up to the
// kept count, and the rest go back to the system.
TEST(BulkMemory, RegionsAreAlignedWritableAndKeptForReuse) {
    std::vector<void*> regions;
    for (std::size_t i = 0; i < kKeptBulkRegions + 3; ++i) {
        void* region = allocate_bulk_region();
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region) % kBulkRegionBytes, 0u);
        std::memset(region, static_cast<int>(i), kBulkRegionBytes);
        regions.push_back(region);
    }
    for (std::size_t i = 0; i < regions.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(regions[i])[kBulkRegionBytes - 1], i);
    const std::set<void*> released(regions.begin(), regions.end());
    for (void* region : regions)
        release_bulk_region(region);

    std::vector<void*> again;
    for (std::size_t i = 0; i < kKeptBulkRegions; ++i) {
        again.push_back(allocate_bulk_region());
        EXPECT_TRUE(released.count(again.back()) == 1) << "region " << i << " was not reused";
        std::memset(again.back(), 0xA5, kBulkRegionBytes);
    }
    for (void* region : again)
        release_bulk_region(region);
}

}  // namespace
}  // namespace morvel::platform
