/*
 * Feeds whole journals, as byte vectors, to scan_journal_bytes and checks the blocks, positions,
 * end state and fault that come back. Good journals come from ExpectedJournal; bad ones are made
 * by cutting or changing those bytes, or by adding a frame that breaks one rule to a good
 * beginning. A fault is expected at the start of the frame that caused it, with the blocks before
 * that frame kept. The last test drives the rules object directly, without any bytes.
 */
#include "domain/journal/journal_frame_rules.hpp"

#include <gtest/gtest.h>

#include "domain/journal/expected_journal.hpp"

namespace morvel {
namespace {

using testing::Bytes;
using testing::ExpectedJournal;
using testing::frame_bytes;
using testing::payload_bytes;
using testing::put;

// Neither id may be all zeros, as such a header is refused; HeaderFaults relies on that.
const Bytes kRecording(16, 0x11), kStream(16, 0x22);

// 52 bytes of header and a 37-byte checkpoint, so a frame added next starts at 89.
ExpectedJournal fresh() {
    ExpectedJournal j(kRecording, kStream);
    j.checkpoint();
    return j;
}

// Header, checkpoint, blocks of 4 and 6 bytes with their checkpoints: frames start at 52, 89
// (4-byte block, 37 bytes), 126, 163 (6-byte block, 39 bytes) and 202; 239 bytes in all.
ExpectedJournal two_blocks() {
    ExpectedJournal j = fresh();
    j.block({1, 2, 3, 4}, 100);
    j.checkpoint();
    j.block({5, 6, 7, 8, 9, 10}, 200);
    j.checkpoint();
    return j;
}

JournalScan scan(const Bytes& b) {
    return scan_journal_bytes(b);
}

// Must return void, because ASSERT_TRUE leaves the function with a plain return. That ends only
// this helper: the calling test goes on after a failure here.
void expect_damaged(const JournalScan& s, bool truncated, std::uint64_t offset,
                    const std::string& detail) {
    ASSERT_TRUE(s.fault.has_value());
    EXPECT_EQ(*s.fault, JournalFault::damaged(truncated, offset, detail));
    EXPECT_EQ(s.end_state, truncated ? JournalEndState::Truncated : JournalEndState::Corrupt);
}

TEST(JournalFrameRules, WellFormedJournalsAndTheirEnds) {
    ExpectedJournal j = fresh();
    JournalScan s = scan(j.bytes);
    EXPECT_EQ(j.bytes.size(), 89u);
    EXPECT_FALSE(s.fault.has_value());
    EXPECT_EQ(s.end_state, JournalEndState::Unfinished);
    EXPECT_EQ(s.position, (Position{0, 0}));
    EXPECT_EQ(s.committed_offset, 89u);
    EXPECT_EQ(s.identity->epoch, 0u);

    for (bool clean : {true, false}) {
        ExpectedJournal done = fresh();
        done.final_marker(clean);
        JournalScan f = scan(done.bytes);
        // The final marker carries five data bytes, the running checksum and the status, so its
        // frame takes 8 + 25 + 5 = 38 bytes: 89 + 38 = 127.
        EXPECT_EQ(done.bytes.size(), 127u);
        EXPECT_EQ(f.end_state, clean ? JournalEndState::Clean : JournalEndState::Interrupted);
        EXPECT_EQ(f.validated_offset, 127u);
    }

    ExpectedJournal blocks = two_blocks();
    JournalScan b = scan(blocks.bytes);
    ASSERT_EQ(b.blocks.size(), 2u);
    // After the data come the sequence, the raw offset and the receive time. The offset is 4
    // because the first block held four bytes.
    EXPECT_EQ(b.blocks[1], (RawBlock{{5, 6, 7, 8, 9, 10}, 2, 4, 200}));
    EXPECT_EQ(b.position, (Position{2, 10}));
    EXPECT_EQ(b.validated_offset, 239u);
    EXPECT_EQ(b.committed_offset, 239u);
    EXPECT_EQ(b.last_checkpoint, (Position{2, 10}));

    // Checkpoints between blocks are optional, and the epoch is not constrained.
    ExpectedJournal copy(kRecording, kStream, ~std::uint64_t{0});
    copy.checkpoint();
    copy.block({1}, 0);
    copy.block({2}, 0);
    copy.final_marker(false);
    JournalScan c = scan(copy.bytes);
    EXPECT_EQ(c.end_state, JournalEndState::Interrupted);
    EXPECT_EQ(c.position, (Position{2, 2}));
    EXPECT_EQ(c.identity->epoch, ~std::uint64_t{0});

    // A header alone is an end at a frame boundary.
    JournalScan h = scan(Bytes(j.bytes.begin(), j.bytes.begin() + 52));
    // No frame has been read, so there is no checkpoint to report, which differs from a checkpoint
    // at (0, 0).
    EXPECT_EQ(h.end_state, JournalEndState::Unfinished);
    EXPECT_FALSE(h.last_checkpoint.has_value());
}

TEST(JournalFrameRules, HeaderFaults) {
    Bytes good = fresh().bytes;
    // One byte short of the 52 that a header needs.
    expect_damaged(scan(Bytes(good.begin(), good.begin() + 51)), true, 0, "incomplete header");

    Bytes magic = good;
    magic[7] = '2';
    expect_damaged(scan(magic), false, 0, "unsupported or damaged header");
    Bytes checksum = good;
    // Byte 50 lies in the header's own checksum, which fills bytes 48 to 51.
    checksum[50] ^= 1;
    expect_damaged(scan(checksum), false, 0, "unsupported or damaged header");

    // header_bytes computes a matching checksum for the zero id, so the header gets past that
    // check and fails on the identity alone.
    expect_damaged(scan(testing::header_bytes(Bytes(16, 0), kStream, 0)), false, 0,
                   "invalid identity or epoch");
    expect_damaged(scan(testing::header_bytes(kRecording, Bytes(16, 0), 0)), false, 0,
                   "invalid identity or epoch");
}

TEST(JournalFrameRules, EveryCutInsideAFrameIsTruncatedAtItsStart) {
    const Bytes good = two_blocks().bytes;
    // Frame starts, closed by the total size 239 so that every frame has an end to loop up to.
    const std::vector<std::uint64_t> starts = {52, 89, 126, 163, 202, 239};
    for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
        // A cut exactly at a frame start is left out, since it leaves whole frames only and is no
        // fault.
        for (std::uint64_t cut = starts[f] + 1; cut < starts[f + 1]; ++cut) {
            SCOPED_TRACE(cut);
            JournalScan s = scan(Bytes(good.begin(), good.begin() + cut));
            expect_damaged(s, true, starts[f], "incomplete frame");
        }
    }
}

TEST(JournalFrameRules, EveryFlippedChecksumOrPayloadByteIsAMismatch) {
    const Bytes good = two_blocks().bytes;
    const std::vector<std::uint64_t> starts = {52, 89, 126, 163, 202, 239};
    for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
        // Skips the four length bytes: a changed length moves the supposed end of the frame and
        // can lead to other faults.
        for (std::uint64_t at = starts[f] + 4; at < starts[f + 1]; ++at) {
            Bytes bad = good;
            bad[at] ^= 0x40;
            JournalScan s = scan(bad);
            expect_damaged(s, false, starts[f], "frame checksum mismatch");
            // Frames 1 and 3 are the blocks. Damage in frame 1 leaves no block, in frame 2 or 3
            // the first one, and in frame 4, the last checkpoint, both.
            EXPECT_EQ(s.blocks.size(), f >= 4 ? 2u : f >= 2 ? 1u : 0u);
        }
    }
}

// A journal of a header and a checkpoint followed by the given frame.
Bytes with_frame(const Bytes& frame) {
    Bytes b = fresh().bytes;
    put(b, frame);
    return b;
}

Bytes raw_length_frame(std::uint32_t length) {
    Bytes f;
    testing::put_le(f, length, 4);
    // The checksum is a plain zero, so the length has to be judged before it. The filler gives the
    // tested lengths all their bytes, so the frame cannot count as incomplete instead.
    testing::put_le(f, 0, 4);
    f.resize(f.size() + std::min<std::uint32_t>(length, 5000), 0);
    return f;
}

TEST(JournalFrameRules, FrameFaults) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t offset;
        std::string detail;
    };
    ExpectedJournal after_block = fresh();
    // Two data bytes make a 35-byte frame, so a frame added by `after` starts at 89 + 35 = 124 and
    // must continue from sequence 1 and offset 2.
    after_block.block({9, 9}, 0);
    const Bytes r = after_block.checksum_bytes();  // R after that block
    auto after = [&](const Bytes& frame) {
        Bytes b = after_block.bytes;
        put(b, frame);
        return b;
    };
    Bytes marker_then_byte = fresh().bytes;
    // The marker itself is well formed. With a byte after it the fault is reported at the marker's
    // start, 89, and not at the extra byte.
    put(marker_then_byte, frame_bytes(payload_bytes(3, 0, 0, 0, {0, 0, 0, 0, 1})));
    marker_then_byte.push_back(0);

    // Apart from the two length cases, the frames have right checksums, so the rule named by the
    // text is what refuses them. A payload is 25 fixed bytes plus at most 4096 of data, hence 24
    // and 4122 as the lengths just outside. The overflowing offset is also not the expected 0, so
    // its own text shows that overflow is tested before continuity. The second checkpoint has the
    // right counts and checksum and fails only because no block came since the first.
    const std::vector<Case> cases = {
        {"length 24", with_frame(raw_length_frame(24)), 89, "frame length outside its bound"},
        {"length 4122", with_frame(raw_length_frame(4122)), 89, "frame length outside its bound"},
        {"empty raw block", with_frame(frame_bytes(payload_bytes(1, 1, 0, 0, {}))), 89,
         "noncontiguous raw block"},
        {"sequence skips", with_frame(frame_bytes(payload_bytes(1, 2, 0, 0, {1}))), 89,
         "noncontiguous raw block"},
        {"sequence repeats", after(frame_bytes(payload_bytes(1, 1, 2, 0, {1}))), 124,
         "noncontiguous raw block"},
        {"offset gap", after(frame_bytes(payload_bytes(1, 2, 3, 0, {1}))), 124,
         "noncontiguous raw block"},
        {"offset overflows", with_frame(frame_bytes(payload_bytes(1, 1, ~0ull, 0, {1}))), 89,
         "raw byte offset exhausted"},
        {"unknown kind", with_frame(frame_bytes(payload_bytes(4, 0, 0, 0, {0, 0, 0, 0}))), 89,
         "invalid checkpoint or final marker"},
        {"checkpoint data 5",
         after(frame_bytes(payload_bytes(2, 1, 2, 0, {r[0], r[1], r[2], r[3], 0}))), 124,
         "invalid checkpoint or final marker"},
        {"checkpoint time", after(frame_bytes(payload_bytes(2, 1, 2, 1, r))), 124,
         "invalid checkpoint or final marker"},
        {"checkpoint sequence", after(frame_bytes(payload_bytes(2, 0, 2, 0, r))), 124,
         "invalid checkpoint or final marker"},
        {"checkpoint offset", after(frame_bytes(payload_bytes(2, 1, 1, 0, r))), 124,
         "invalid checkpoint or final marker"},
        {"checkpoint checksum", after(frame_bytes(payload_bytes(2, 1, 2, 0, {0, 0, 0, 0}))), 124,
         "invalid checkpoint or final marker"},
        {"marker status 2", with_frame(frame_bytes(payload_bytes(3, 0, 0, 0, {0, 0, 0, 0, 2}))), 89,
         "invalid checkpoint or final marker"},
        {"marker data 4", with_frame(frame_bytes(payload_bytes(3, 0, 0, 0, {0, 0, 0, 0}))), 89,
         "invalid checkpoint or final marker"},
        {"second checkpoint at (0, 0)",
         with_frame(frame_bytes(payload_bytes(2, 0, 0, 0, {0, 0, 0, 0}))), 89,
         "redundant checkpoint without new raw data"},
        {"byte after final marker", marker_then_byte, 89, "bytes follow the final marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalScan s = scan(c.bytes);
        expect_damaged(s, false, c.offset, c.detail);
        // The refused frame does not count as validated, so the offset stays at its start.
        EXPECT_EQ(s.validated_offset, c.offset);
    }
}

TEST(JournalFrameRules, ReadFailureIsIoAndEndsAsCorrupt) {
    JournalFrameRules rules;
    // A failed read yields an I/O fault, not a damage fault, but it still ends the rules for good,
    // and the end state is Corrupt.
    EXPECT_EQ(rules.read_failed("Input/output error"), JournalFault::io("Input/output error"));
    EXPECT_EQ(rules.end_state(), JournalEndState::Corrupt);
    EXPECT_TRUE(rules.done());
}

}  // namespace
}  // namespace morvel
