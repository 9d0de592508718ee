/*
 * Checks how a saved catalog entry turns into a publish target: the 16-byte recording and stream
 * identifiers become lowercase hex text, and the saved first position becomes a sequence number
 * and byte offset. Both tests start from one valid entry, and the refusal test spoils a single
 * field per case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/local_publication/publish_target.hpp"

namespace morvel {
namespace {

// Returns a new valid entry on each call, so changes made by one case cannot reach the next.
CatalogEntry saved_entry() {
    CatalogEntry e;
    e.target.organization = std::string(32, 'b');
    e.target.project = "0123456789abcdef0123456789abcdef";
    e.target.project_name = "Boiler room";
    e.target.title = "Night run";
    e.target.restricted = true;
    // Multiplying by 17 repeats the hex digit, giving 00, 11, up to ff (15 * 17 = 255 still fits a
    // byte). The stream runs f0 to ff. As all bytes differ, a reordered byte or a dropped leading
    // zero shows in the expected text.
    for (std::uint8_t i = 0; i < 16; ++i) {
        e.target.identity.recording[i] = static_cast<std::uint8_t>(i * 17);
        e.target.identity.stream[i] = static_cast<std::uint8_t>(0xf0 | i);
    }
    e.target.identity.epoch = 3;
    e.target.first = {41, 9000};
    return e;
}

TEST(SavedTargetToPublishTarget, RebuildsTheTargetFromTheEntry) {
    auto target = saved_target_to_publish_target(saved_entry());
    ASSERT_TRUE(target.ok()) << target.error();
    PublishTarget expected;
    expected.project = "0123456789abcdef0123456789abcdef";
    expected.organization = std::string(32, 'b');
    expected.project_name = "Boiler room";
    expected.can_publish = true;
    expected.recording = "00112233445566778899aabbccddeeff";
    expected.stream = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    expected.title = "Night run";
    expected.epoch = 3;
    // The entry stores 41 blocks, so the next sequence is 41 + 1, while the offset 9000 carries
    // over unchanged.
    expected.first_sequence = 42;
    expected.first_offset = 9000;
    expected.restricted = true;
    EXPECT_EQ(target.value(), expected);

    CatalogEntry last = saved_entry();
    // This is the largest block count with a successor: adding one reaches the maximum without
    // wrapping to zero.
    last.target.first.blocks = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(saved_target_to_publish_target(last).value().first_sequence,
              std::numeric_limits<std::uint64_t>::max());
}

TEST(SavedTargetToPublishTarget, RefusesBadIdentifiersAndAnExhaustedBoundary) {
    const std::string invalid_id = "The service returned an invalid resource identifier.";
    // An identifier must be exactly 32 lowercase hex digits, so an uppercase letter, 33
    // characters, 31 characters and a 'g' are refused in turn. The last case has no next sequence
    // left.
    const std::vector<std::pair<std::function<void(CatalogEntry&)>, std::string>> cases = {
        {[](CatalogEntry& e) { e.target.project[0] = 'A'; }, invalid_id},
        {[](CatalogEntry& e) { e.target.project += "0"; }, invalid_id},
        {[](CatalogEntry& e) { e.target.organization.pop_back(); }, invalid_id},
        {[](CatalogEntry& e) { e.target.organization[5] = 'g'; }, invalid_id},
        {[](CatalogEntry& e) { e.target.first.blocks = std::numeric_limits<std::uint64_t>::max(); },
         "Sharing boundary exhausted."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        CatalogEntry e = saved_entry();
        cases[i].first(e);
        auto target = saved_target_to_publish_target(e);
        ASSERT_FALSE(target.ok());
        EXPECT_EQ(target.error(), cases[i].second);
    }
}

}  // namespace
}  // namespace morvel
