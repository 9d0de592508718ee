/*
 * Checks how usage counts are pruned to the existing profiles and how two sets are added together.
 */
#include "app/preferences/command_usage_maps.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace morvel {
namespace {

TEST(CommandUsageMaps, RetainKeepsOnlyExistingProfilesAndCommandTexts) {
    const std::vector<DeviceProfile> profiles = {
        {"a", "A", "T", "P", {{"Reset", "reset"}, {"Boot", "boot"}}}, {"b", "B", "T", "P", {}}};
    // Counts are matched by a command's second string, so "Reset" goes; "b" stays although empty.
    CommandUsage usage{{"a", {{"reset", 1}, {"Reset", 2}}}, {"b", {}}, {"gone", {{"x", 1}}}};
    EXPECT_TRUE(retain_known_usage(usage, profiles));
    EXPECT_EQ(usage, (CommandUsage{{"a", {{"reset", 1}}}, {"b", {}}}));
    // Nothing is left to prune, so no change is reported.
    EXPECT_FALSE(retain_known_usage(usage, profiles));
}

TEST(CommandUsageMaps, MergeAddsAndSaturates) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // kMax - 1 plus 7 would wrap to 5; the sum stops at kMax.
    CommandUsage target{{"a", {{"x", 5}, {"y", kMax - 1}}}};
    merge_command_usage(target, {{"a", {{"x", 2}, {"y", 7}, {"z", 1}}}, {"b", {{"w", 3}}}});
    EXPECT_EQ(target, (CommandUsage{{"a", {{"x", 7}, {"y", kMax}, {"z", 1}}}, {"b", {{"w", 3}}}}));
}

}  // namespace
}  // namespace morvel
