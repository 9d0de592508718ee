/*
 * Compares the journal encoders with expected bytes from the testing helpers, and checks the
 * running checksum and the file names. Identities come from one local helper that gives distinct
 * bytes, so a swapped or shifted field shows up as a mismatch. An encoded head and its payload are
 * also joined to check a whole frame and its size.
 */
#include "domain/journal/raw_journal_format.hpp"

#include <gtest/gtest.h>

#include "domain/journal/expected_journal.hpp"

namespace morvel {
namespace {

using testing::Bytes;

Bytes to_bytes(std::span<const std::uint8_t> s) {
    return Bytes(s.begin(), s.end());
}

// With first = 0xA0 the recording bytes run from A0 to AF and the stream bytes from B0 to BF, so
// no value repeats within an identity.
JournalIdentity identity_of(std::uint8_t first, std::uint64_t epoch) {
    JournalIdentity id;
    for (int i = 0; i < 16; ++i) {
        id.recording[i] = static_cast<std::uint8_t>(first + i);
        id.stream[i] = static_cast<std::uint8_t>(first + 16 + i);
    }
    id.epoch = epoch;
    return id;
}

TEST(RawJournalFormat, HeaderAndPayloadsMatchTheirLayout) {
    // The middle value has eight different bytes and exposes a wrong byte order; the last has
    // every bit set and exposes a truncated epoch.
    for (std::uint64_t epoch :
         {std::uint64_t{0}, std::uint64_t{0x0102030405060708}, ~std::uint64_t{0}}) {
        JournalIdentity id = identity_of(0xA0, epoch);
        EXPECT_EQ(to_bytes(encode_journal_header(id)),
                  testing::header_bytes(to_bytes(id.recording), to_bytes(id.stream), epoch));
    }

    Bytes data = testing::text_bytes("abc");
    auto block = encode_raw_block_payload(7, 1000, 0x1122334455667788, data);
    EXPECT_EQ(block, testing::payload_bytes(1, 7, 1000, 0x1122334455667788, data));

    // 1003 is the block's 1000 plus the three bytes of "abc", and 0xDEADBEEF must be stored low
    // byte first.
    auto checkpoint = encode_checkpoint_payload({7, 1003}, 0xDEADBEEF);
    EXPECT_EQ(to_bytes(checkpoint),
              testing::payload_bytes(2, 7, 1003, 0, {0xEF, 0xBE, 0xAD, 0xDE}));

    EXPECT_EQ(to_bytes(encode_final_marker_payload({7, 1003}, 0xDEADBEEF, true)),
              testing::payload_bytes(3, 7, 1003, 0, {0xEF, 0xBE, 0xAD, 0xDE, 1}));
    EXPECT_EQ(to_bytes(encode_final_marker_payload({0, 0}, 0, false)),
              testing::payload_bytes(3, 0, 0, 0, {0, 0, 0, 0, 0}));

    Bytes frame = to_bytes(encode_frame_head(checkpoint));
    frame.insert(frame.end(), checkpoint.begin(), checkpoint.end());
    EXPECT_EQ(frame, testing::frame_bytes(to_bytes(checkpoint)));
    EXPECT_EQ(frame.size(), kJournalCheckpointFrame);
}

TEST(RawJournalFormat, RunningChecksumCoversPreviousValueAndWholePayload) {
    Bytes payload = testing::payload_bytes(1, 1, 0, 5, {1, 2, 3});
    // The previous value goes in ahead of the payload, low byte first: 0x12345678 becomes 78 56 34
    // 12.
    Bytes covered = {0x78, 0x56, 0x34, 0x12};
    covered.insert(covered.end(), payload.begin(), payload.end());
    EXPECT_EQ(advance_running_checksum(0x12345678, payload), testing::bitwise_crc32c(covered));
}

TEST(RawJournalFormat, FileNames) {
    JournalIdentity id = identity_of(0x01, 0);
    std::string name = journal_file_name(id);
    EXPECT_EQ(name,
              "Morvel-0102030405060708090a0b0c0d0e0f10"
              "1112131415161718191a1b1c1d1e1f20-0.mvlraw");
    EXPECT_EQ(journal_lock_file_name(name), name + ".lock");
}

}  // namespace
}  // namespace morvel
