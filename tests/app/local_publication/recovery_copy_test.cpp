/*
 * Runs the recovery copy and source locking functions against real files in a temporary folder.
 * Sample journals are built in memory, written to disk, then copied or inspected, and the results
 * are compared with expected bytes, proofs or errors. The fixture shares one destination path and
 * one cancel flag among its helpers, so steps that set the flag come last in their test. The
 * closing tests cover locks: a live writer keeps readers out, and write ownership turns into a
 * shared read lease.
 */
#include "app/local_publication/recovery_copy.hpp"

#include <gtest/gtest.h>

#include "domain/journal/journal_samples.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/temp_folder.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

using testing::Bytes;
using testing::read_whole_file;
using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;
using testing::write_file;
using SourceSyncKind = SourceSyncError::Kind;

// The blocks hold 4, 6 and 1 bytes, so the positions on block boundaries are {0, 0}, {1, 4}, {2,
// 10} and {3, 11}. The tests below choose their targets from these, or deliberately just beside
// them.
SampleJournal three_blocks(bool clean_end) {
    SampleJournal j;
    j.checkpoint().block("abcd", 7).checkpoint().block("efghij", 8).checkpoint().block("k", 9);
    j.checkpoint().final_marker(clean_end);
    return j;
}

class RecoveryCopyTest : public ::testing::Test {
  protected:
    platform::File open(const std::filesystem::path& p,
                        platform::FileAccess access = platform::FileAccess::Read) {
        auto f = platform::open_file(p, access);
        EXPECT_TRUE(f.ok());
        return std::move(*f);
    }
    // The bytes need a readable header even when later frames are damaged, because the reader is
    // taken out of the result right after the check.
    RawJournalReader source_reader(const Bytes& bytes) {
        write_file(dir / "source.mvlraw", bytes);
        auto reader = read_journal_header(open(dir / "source.mvlraw"));
        EXPECT_TRUE(reader.ok());
        return std::move(*reader);
    }
    // Removes the previous copy before creating the destination, so one test can call this
    // repeatedly. The destination handle goes out of scope on return, before a test reads the file
    // back.
    Result<JournalProof, SourceSyncError> copy(const Bytes& source, Position target,
                                               JournalIdentity identity = sample_identity()) {
        RawJournalReader reader = source_reader(source);
        std::filesystem::remove(dest_path);
        auto dest = platform::create_new_file(dest_path);
        EXPECT_TRUE(dest.ok());
        return copy_interrupted_recovery(reader, *dest, identity, target, cancel);
    }

    TempFolder dir;
    std::filesystem::path dest_path = dir / "copy.mvlraw";
    // The test framework builds a new fixture for each test, so a flag set in one test does not
    // carry into another.
    CancelFlag cancel{false};
};

// With nothing to copy, the result is still a complete journal of 127 bytes. Its marker says
// interrupted although the source ended cleanly, and the proof repeats that as false.
TEST_F(RecoveryCopyTest, EmptyTargetWritesHeaderCheckpointAndInterruptedMarker) {
    auto proof = copy(three_blocks(true).bytes(), {0, 0});
    ASSERT_TRUE(proof.ok());
    Bytes written = read_whole_file(dest_path);
    SampleJournal expected;
    expected.checkpoint().final_marker(false);
    EXPECT_EQ(written, expected.bytes());
    EXPECT_EQ(written.size(), 127u);
    EXPECT_EQ(*proof, (JournalProof{{0, 0}, 127, sha256(written), false}));
}

// Position {2, 10} covers "abcd" and "efghij", 4 + 6 bytes. The opening checkpoint is kept, the
// ones between blocks are dropped, and the copy gets its own interrupted marker.
TEST_F(RecoveryCopyTest, CopyHoldsTheProvenBlocksWithoutCheckpoints) {
    auto proof = copy(three_blocks(true).bytes(), {2, 10});
    ASSERT_TRUE(proof.ok());
    SampleJournal expected;
    expected.checkpoint().block("abcd", 7).block("efghij", 8).final_marker(false);
    Bytes written = read_whole_file(dest_path);
    EXPECT_EQ(written, expected.bytes());
    EXPECT_EQ(*proof, (JournalProof{{2, 10}, expected.bytes().size(), sha256(written), false}));
}

TEST_F(RecoveryCopyTest, CopyRefusals) {
    Bytes damaged = three_blocks(false).bytes();
    // Supplies frame offsets for the damage: checkpoints and blocks alternate from index 0, so
    // index 3 is the second block.
    SampleJournal shape = three_blocks(false);
    damaged[shape.frame_starts[3] + 20] ^= 1;  // the second block
    struct Case {
        const char* name;
        Bytes source;
        Position target;
        SourceSyncKind kind;
    };
    // Two blocks end at byte 10, so 9 falls one short and 11 goes one over, and a fourth block
    // does not exist. The damaged case must pass the second block to reach {3, 11}, so it reports
    // damage instead of a changed source.
    const std::vector<Case> cases = {
        {"inside a block", three_blocks(true).bytes(), {2, 9}, SourceSyncKind::SourceChanged},
        {"blocks short of bytes",
         three_blocks(true).bytes(),
         {2, 11},
         SourceSyncKind::SourceChanged},
        {"beyond the source", three_blocks(true).bytes(), {4, 12}, SourceSyncKind::SourceChanged},
        {"damage before target", damaged, {3, 11}, SourceSyncKind::JournalDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto proof = copy(c.source, c.target);
        ASSERT_FALSE(proof.ok());
        EXPECT_EQ(proof.error().kind, c.kind);
    }
    // The target {1, 4} is a valid boundary, so the refusal comes from the cleared stream
    // identifier alone.
    JournalIdentity empty = sample_identity();
    empty.stream = {};
    auto refused = copy(three_blocks(true).bytes(), {1, 4}, empty);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), SourceSyncError::journal(JournalFault::invalid_operation(
                                   "invalid identity, epoch or file quota")));
    cancel = true;
    auto stopped = copy(three_blocks(true).bytes(), {1, 4});
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, SourceSyncKind::Cancelled);
}

TEST_F(RecoveryCopyTest, RecoverableSourceAndSavedProofs) {
    SampleJournal open_end;
    open_end.checkpoint().block("abcd", 7).checkpoint().block("efghij", 8).checkpoint();
    const std::uint64_t end = open_end.bytes().size();
    Bytes with_tail = open_end.bytes();
    // Extending a copy of the open journal means that everything past the old end belongs to the
    // new block. Leaving out its last three bytes imitates a write that stopped midway.
    SampleJournal tail = open_end;
    tail.block("zz", 1);
    with_tail.insert(with_tail.end(), tail.bytes().begin() + static_cast<std::ptrdiff_t>(end),
                     tail.bytes().end() - 3);  // a block cut short

    auto recoverable = [&](const Bytes& bytes) {
        write_file(dir / "r.mvlraw", bytes);
        platform::File f = open(dir / "r.mvlraw");
        auto r = read_recoverable_source(f, cancel);
        EXPECT_TRUE(r.ok());
        return *r;
    };
    // Without a final marker the state is Unfinished. The file stops right after a checkpoint, so
    // both byte counts equal its full length.
    RecoverableSource clean = recoverable(open_end.bytes());
    EXPECT_EQ(
        clean,
        (RecoverableSource{
            end, {2, 10}, Position{2, 10}, end, JournalEndState::Unfinished, TailDamage::None}));
    // An absent final_clean stands for a journal with no final marker, so claiming a clean end
    // must break the match.
    const JournalProof proof{{2, 10}, end, sha256(open_end.bytes()), std::nullopt};
    EXPECT_TRUE(matches_saved_source_state(clean, proof));
    JournalProof says_clean = proof;
    says_clean.final_clean = true;
    EXPECT_FALSE(matches_saved_source_state(clean, says_clean));
    JournalProof earlier = proof;
    // A real block boundary, but not where the source ends: the saved position has to be equal,
    // not merely reachable.
    earlier.position = {1, 4};
    EXPECT_FALSE(matches_saved_source_state(clean, earlier));

    RecoverableSource cut = recoverable(with_tail);
    EXPECT_EQ(cut.tail_damage, TailDamage::Truncated);
    EXPECT_EQ(cut.end_state, JournalEndState::Truncated);
    EXPECT_EQ(cut.validated_offset, end);
    EXPECT_FALSE(matches_saved_source_state(cut, proof));  // even at its last checkpoint

    // The proof carries an empty digest and still matches, so this comparison does not vouch for
    // the content hash.
    RecoverableSource finished = recoverable(three_blocks(false).bytes());
    EXPECT_EQ(finished.end_state, JournalEndState::Interrupted);
    EXPECT_TRUE(matches_saved_source_state(
        finished, {{3, 11}, three_blocks(false).bytes().size(), {}, false}));

    write_file(dir / "bad.mvlraw", Bytes(10, 0));
    platform::File bad = open(dir / "bad.mvlraw");
    auto refused = read_recoverable_source(bad, cancel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SourceSyncKind::SourceChanged);

    cancel = true;
    // This file still holds the finished journal from the last successful read, so only the flag
    // can stop this one.
    platform::File again = open(dir / "r.mvlraw");
    auto stopped = read_recoverable_source(again, cancel);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, SourceSyncKind::Cancelled);
}

// Unlike the interrupted copy, this one reproduces the source byte for byte, including inner
// checkpoints and the clean marker.
TEST_F(RecoveryCopyTest, ProvenTerminalCopy) {
    Bytes source = three_blocks(true).bytes();
    write_file(dir / "s.mvlraw", source);
    auto run = [&](const JournalProof& proof) {
        std::filesystem::remove(dest_path);
        platform::File from = open(dir / "s.mvlraw");
        auto to = platform::create_new_file(dest_path);
        return write_proven_terminal_copy(from, *to, proof, cancel);
    };
    JournalProof whole{{3, 11}, source.size(), sha256(source), true};
    ASSERT_TRUE(run(whole).ok());
    EXPECT_EQ(read_whole_file(dest_path), source);

    // The proof's length limits what is copied: zero bytes from a non-empty source give an empty
    // file, checked against the digest of empty input. Flipping one digest bit is then enough for
    // a refusal.
    JournalProof nothing{{0, 0}, 0, sha256({}), std::nullopt};
    EXPECT_TRUE(run(nothing).ok());
    EXPECT_TRUE(read_whole_file(dest_path).empty());
    nothing.sha256[0] ^= 1;
    EXPECT_EQ(run(nothing).error().kind, SourceSyncKind::SourceChanged);

    JournalProof longer = whole;
    // One byte more than the file holds, so the proven length cannot be reached.
    longer.file_bytes += 1;
    EXPECT_EQ(run(longer).error().kind, SourceSyncKind::SourceChanged);
    cancel = true;
    EXPECT_EQ(run(whole).error().kind, SourceSyncKind::Cancelled);
}

TEST_F(RecoveryCopyTest, LiveSourceIsBusy) {
    auto writer = create_raw_journal(dir.path(), kJournalMaxQuota, make_journal_status());
    ASSERT_TRUE(writer.ok());
    std::filesystem::path path = writer->path();
    auto lease = open_source_read_lease(path);
    ASSERT_FALSE(lease.ok());
    EXPECT_EQ(lease.error(), SourceSyncError::busy("open source read lease", std::nullopt));
    // Opening for reading works while the writer lives, and only the lock is refused. The same
    // handle can be locked once the writer is destroyed below.
    platform::File plain = open(path);
    EXPECT_EQ(lock_source_file(plain).error(), SourceSyncError::busy("lock source", std::nullopt));
    { auto done = std::move(*writer); }
    EXPECT_TRUE(open_source_read_lease(path).ok());
    EXPECT_TRUE(lock_source_file(plain).ok());
    // A missing file is a failed step, not a busy source, so callers can tell the two apart.
    auto missing = open_source_read_lease(dir / "missing.mvlraw");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, SourceSyncKind::StepFailed);
    EXPECT_EQ(missing.error().text, "open source read lease");
}

TEST_F(RecoveryCopyTest, OwnershipBecomesASharedReadLease) {
    std::filesystem::path journal = dir / "recovery.mvlraw";
    std::filesystem::path sidecar = dir / "recovery.mvlraw.lock";
    auto written = platform::create_new_file(journal);
    auto claim = platform::create_new_file(sidecar);
    ASSERT_TRUE(written.ok() && claim.ok());
    // Ownership starts with an exclusive lock on the sidecar, which the reservation must turn into
    // shared access.
    ASSERT_TRUE(claim->try_lock(platform::LockKind::Exclusive).ok());
    RecoveryWriteOwnership ownership{journal, dir / "recovery.json", std::move(*written),
                                     std::move(*claim)};
    auto lease = reserve_recovery_journal(std::move(ownership));
    ASSERT_TRUE(lease.ok());
    EXPECT_EQ(lease->journal_path, journal);
    EXPECT_EQ(lease->companion_path, dir / "recovery.json");
    // A refused exclusive lock together with a granted shared one shows that the lease holds a
    // shared lock on both files.
    for (const auto& p : {journal, sidecar}) {
        platform::File other = open(p, platform::FileAccess::ReadWrite);
        EXPECT_EQ(other.try_lock(platform::LockKind::Exclusive).error().kind,
                  platform::SystemErrorKind::WouldBlock);
        EXPECT_TRUE(other.try_lock(platform::LockKind::Shared).ok());
    }

    // A sidecar that someone else holds exclusively cannot become a lease.
    std::filesystem::path other_journal = dir / "other.mvlraw";
    auto other_written = platform::create_new_file(other_journal);
    auto other_claim = platform::create_new_file(dir / "other.mvlraw.lock");
    platform::File intruder = open(dir / "other.mvlraw.lock", platform::FileAccess::ReadWrite);
    ASSERT_TRUE(intruder.try_lock(platform::LockKind::Exclusive).ok());
    // The claim handed over here holds no lock of its own, so the reservation meets the other
    // handle's exclusive lock and reports busy.
    auto refused = reserve_recovery_journal(
        {other_journal, {}, std::move(*other_written), std::move(*other_claim)});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), SourceSyncError::busy("lock source", std::nullopt));
}

}  // namespace
}  // namespace morvel
