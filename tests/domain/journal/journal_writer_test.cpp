/*
 * Checks the raw journal writer by comparing its files byte for byte with a separately built
 * expected journal, and its shared status with what the file holds. A typical test creates a
 * writer from scripted random bytes, appends blocks and finishes; an append adds a block and a
 * checkpoint, finishing adds the final marker. The sizes relied on are 52 bytes of header, 37 for
 * a checkpoint, 38 for a final marker and 33 plus the data for a block. Other tests swap in write
 * or flush functions that fail at a chosen call.
 */
#include "domain/journal/journal_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>

#include "domain/journal/expected_journal.hpp"
#include "domain/journal/journal_frame_rules.hpp"
#include "platform/temp_folder.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

using platform::SystemError;
using testing::Bytes;
using testing::ExpectedJournal;
using testing::read_whole_file;
using testing::TempFolder;

constexpr std::uint64_t kTime = 1700000000123456;
// Errors from `append_raw_block` and `finish_raw_journal` are sentences with a full stop, and so
// are the status texts, while `format_journal_fault` leaves it off. The expected texts below keep
// to that difference.
const std::string kQuotaText127 =
    "Raw journal reached its 127-byte disk quota; received bytes may remain unsaved.";
const std::string kWriterClosedText =
    "Raw journal is closed or faulted; preserve it and start a new epoch.";

// Byte values wrap after 255, so the block from `counting(7, 4096)` repeats its pattern every 256
// bytes.
Bytes counting(std::uint8_t first, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(first + i);
    }
    return b;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + from, b.begin() + from + n);
}

// Hands out the given 32-byte draws in turn, repeating the last one.
platform::RandomFill fixed_random(std::vector<Bytes> draws) {
    // Shared, so that copies of the returned function take draws from one queue instead of each
    // starting again at the first.
    auto state = std::make_shared<std::deque<Bytes>>(draws.begin(), draws.end());
    return [state](std::span<std::uint8_t> out) -> Result<void, SystemError> {
        const Bytes& draw = state->front();
        // Copies before the pop, because `draw` refers to the front element that `pop_front`
        // destroys. A draw must be at least as long as the span asked for.
        std::copy(draw.begin(), draw.begin() + out.size(), out.begin());
        if (state->size() > 1) {
            state->pop_front();
        }
        return {};
    };
}

// The default draw is 01 to 20 in hexadecimal: 01 to 10 become the recording half of the identity
// and 11 to 20 the stream half. Two journals in one folder need different draws, or the second
// finds its name taken.
platform::OsSeam fixed_system(std::vector<Bytes> draws = {counting(1, 32)}) {
    platform::OsSeam s;
    s.random = fixed_random(std::move(draws));
    return s;
}

// Predicts the file name for a draw by splitting it 16 and 16, as the writer does; the epoch is
// left at its default.
std::string name_for(const Bytes& draw) {
    JournalIdentity id;
    std::copy(draw.begin(), draw.begin() + 16, id.recording.begin());
    std::copy(draw.begin() + 16, draw.end(), id.stream.begin());
    return journal_file_name(id);
}

class JournalWriterTest : public ::testing::Test {
  protected:
    RawJournalWriter create(std::uint64_t quota = kJournalMaxQuota,
                            platform::OsSeam system = fixed_system()) {
        auto w = create_raw_journal(dir.path(), quota, status, std::move(system));
        // Throws because the ASSERT macros work only in functions returning void; GoogleTest
        // reports the exception as a failure of the running test.
        if (!w.ok()) {
            throw std::runtime_error(format_journal_fault(w.error()));
        }
        return std::move(w.value());
    }
    Bytes file(const RawJournalWriter& w) const { return read_whole_file(w.path()); }
    JournalSnapshot snap() const { return snapshot_journal_status(*status); }

    // The status's proof must cover exactly the file as it stands.
    void expect_proof_of_file(const RawJournalWriter& w, Position at) {
        // Reads the file again rather than relying on the writer's own counters, so the proof's
        // length and hash are checked against the stored bytes. A failed ASSERT leaves this
        // helper, not the test that called it.
        Bytes bytes = file(w);
        auto s = snap();
        ASSERT_TRUE(s.proof.has_value());
        EXPECT_EQ(s.proof->position, at);
        EXPECT_EQ(s.proof->file_bytes, bytes.size());
        EXPECT_EQ(s.proof->sha256, sha256(bytes));
        EXPECT_EQ(s.committed_position, at);
    }

    TempFolder dir;
    SharedJournalStatus status = make_journal_status();
};

TEST_F(JournalWriterTest, NewJournalIsHeaderAndOneCheckpoint) {
    RawJournalWriter w = create();
    Bytes draw = counting(1, 32);
    ExpectedJournal expected(slice(draw, 0, 16), slice(draw, 16, 16));
    expected.checkpoint();

    EXPECT_EQ(w.path(), dir.path() /
                            "Morvel-0102030405060708090a0b0c0d0e0f10"
                            "1112131415161718191a1b1c1d1e1f20-0.mvlraw");
    EXPECT_EQ(file(w), expected.bytes);
    // 52 bytes of header and 37 of checkpoint. The quota tests below build on this 89.
    EXPECT_EQ(expected.bytes.size(), 89u);
    auto lock = w.path();
    // `+=` lengthens the file name itself, whereas `/=` would make a path inside it.
    lock += ".lock";
    ASSERT_TRUE(std::filesystem::exists(lock));
    EXPECT_EQ(std::filesystem::file_size(lock), 0u);

    auto s = snap();
    ASSERT_TRUE(s.identity.has_value());
    EXPECT_EQ(Bytes(s.identity->recording.begin(), s.identity->recording.end()),
              slice(draw, 0, 16));
    EXPECT_EQ(Bytes(s.identity->stream.begin(), s.identity->stream.end()), slice(draw, 16, 16));
    EXPECT_EQ(s.identity->epoch, 0u);
    EXPECT_EQ(s.journal_path, w.path());
    EXPECT_EQ(s.recording_text, "0102030405060708090a0b0c0d0e0f10");
    EXPECT_FALSE(s.failure_text.has_value());
    // A journal without blocks already has a proof, at position {0, 0}, covering the header and
    // the first checkpoint.
    expect_proof_of_file(w, {0, 0});
    EXPECT_FALSE(s.proof->final_clean.has_value());
}

TEST_F(JournalWriterTest, BlocksThenFinalMarkerAreExactlyTheFormat) {
    for (bool clean : {true, false}) {
        SCOPED_TRACE(clean);
        // A fresh status for each round, because the first round ends finalized and with the
        // failure text of its refused append.
        status = make_journal_status();
        // Both rounds use the same folder, so they need different draws: with one draw repeated,
        // the second creation would find no free name.
        Bytes draw = counting(clean ? 0x40 : 0x80, 32);
        RawJournalWriter w = create(kJournalMaxQuota, fixed_system({draw}));
        ExpectedJournal expected(slice(draw, 0, 16), slice(draw, 16, 16));
        expected.checkpoint();

        Bytes hello = testing::text_bytes("hello");
        ASSERT_TRUE(append_raw_block(w, hello, kTime).ok());
        expected.block(hello, kTime);
        expected.checkpoint();
        EXPECT_EQ(file(w), expected.bytes);
        // The position is the block count and the raw bytes: {1, 5} after "hello", then {2, 4101}
        // once 4096 more bytes are in. Frame overhead is not part of it.
        expect_proof_of_file(w, {1, 5});
        EXPECT_EQ(snap().pending_raw_bytes, 0u);

        Bytes full = counting(7, 4096);
        // 4096 bytes is the largest block allowed, and a time of 0 is written like any other.
        ASSERT_TRUE(append_raw_block(w, full, 0).ok());
        expected.block(full, 0);
        expected.checkpoint();
        EXPECT_EQ(file(w), expected.bytes);
        expect_proof_of_file(w, {2, 4101});

        ASSERT_TRUE(finish_raw_journal(w, clean).ok());
        expected.final_marker(clean);
        EXPECT_EQ(file(w), expected.bytes);
        // The marker lengthens the file but holds no raw bytes, so the position stays while the
        // proof's length and hash move on.
        expect_proof_of_file(w, {2, 4101});
        auto s = snap();
        EXPECT_EQ(s.proof->final_clean, clean);
        EXPECT_TRUE(s.finalized);
        EXPECT_EQ(s.final_status, clean ? kJournalFinalClean : kJournalFinalInterrupted);
        EXPECT_EQ(s.received_bytes, 4101u);
        EXPECT_FALSE(s.failure_text.has_value());
        JournalScan read_back = scan_journal_bytes(file(w));
        EXPECT_EQ(read_back.end_state,
                  clean ? JournalEndState::Clean : JournalEndState::Interrupted);
        ASSERT_EQ(read_back.blocks.size(), 2u);
        EXPECT_EQ(read_back.blocks[0], (RawBlock{hello, 1, 0, kTime}));

        // Nothing may follow the final marker.
        auto after = append_raw_block(w, hello, kTime);
        ASSERT_FALSE(after.ok());
        EXPECT_EQ(after.error(), kWriterClosedText);
        EXPECT_EQ(file(w), expected.bytes);
        // The refused append is recorded as a failure even though the journal was already
        // finalized.
        EXPECT_EQ(snap().failure_text, kWriterClosedText);
    }
}

TEST_F(JournalWriterTest, FinishWithoutBlocksIs127Bytes) {
    RawJournalWriter w = create(kJournalMinQuota);
    ASSERT_TRUE(finish_raw_journal(w, true).ok());
    // 52 + 37 + 38 = 127: the smallest quota holds exactly an empty journal with its final marker.
    EXPECT_EQ(file(w).size(), 127u);
}

TEST_F(JournalWriterTest, SharingRequestGetsTheFinalPosition) {
    RawJournalWriter w = create();
    ASSERT_TRUE(append_raw_block(w, counting(0, 3), kTime).ok());
    auto before = next_sharing_request_id(*status);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(*before, 1u);
    EXPECT_FALSE(snap().sharing_request->final_position.has_value());
    // Finishing fills the final position into the request already handed out, which keeps its
    // number 1. A request made afterwards gets the position at once.
    ASSERT_TRUE(finish_raw_journal(w, true).ok());
    EXPECT_EQ(snap().sharing_request, (SharingRequest{1, Position{1, 3}}));

    auto after = next_sharing_request_id(*status);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(snap().sharing_request, (SharingRequest{2, Position{1, 3}}));
}

TEST_F(JournalWriterTest, QuotaOutsideItsBoundsIsRefused) {
    // Zero, one below the minimum of 127, and one above 64 MiB (67108864 + 1).
    for (std::uint64_t quota : {std::uint64_t{0}, std::uint64_t{126}, std::uint64_t{67108865}}) {
        auto w = create_raw_journal(dir.path() / "sub", quota, status, fixed_system());
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(format_journal_fault(w.error()),
                  "Invalid raw journal operation: file quota must be between 127 bytes and 64 MiB");
        EXPECT_EQ(snap().failure_text, format_journal_fault(w.error()) + ".");
        EXPECT_FALSE(snap().identity.has_value());
    }
    // The quota is checked before the folder is made, so a refused creation leaves nothing on
    // disk.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub"));
}

// A refused block leaves the file as it was and the writer open; the chunk stays pending.
void expect_quota_refusal(RawJournalWriter& w, const Bytes& chunk, const std::string& text) {
    Bytes before = read_whole_file(w.path());
    // Taken before the append, as the received count is checked as a difference: refused bytes
    // still count as received, while the committed position must not move.
    JournalSnapshot s0 = snapshot_journal_status(*w.status());
    auto refused = append_raw_block(w, chunk, kTime);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), text);
    EXPECT_EQ(read_whole_file(w.path()), before);
    EXPECT_FALSE(w.core().closed);
    JournalSnapshot s = snapshot_journal_status(*w.status());
    EXPECT_EQ(s.failure_text, text);
    EXPECT_EQ(s.pending_raw_bytes, chunk.size());
    EXPECT_EQ(s.received_bytes, s0.received_bytes + chunk.size());
    EXPECT_EQ(s.committed_position, s0.committed_position);
}

TEST_F(JournalWriterTest, SmallestQuotaTakesNoBlockButFitsTheFinalMarker) {
    RawJournalWriter w = create(kJournalMinQuota);
    EXPECT_EQ(file(w).size(), 89u);
    // One byte would need the 89 already there, 34 for the block, 37 for its checkpoint and 38
    // kept for the marker: 198 in all against a quota of 127.
    expect_quota_refusal(w, {0x55}, kQuotaText127);

    // The recorded failure keeps finish from writing anything ...
    auto finished = finish_raw_journal(w, true);
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error(), kQuotaText127);
    EXPECT_EQ(file(w).size(), 89u);
    // ... while the frame writer still has room for the final marker.
    auto marker = encode_final_marker_payload({0, 0}, 0, true);
    ASSERT_TRUE(write_journal_frame(w.core(), marker, 0).ok());
    EXPECT_EQ(file(w).size(), 127u);
}

TEST_F(JournalWriterTest, QuotaWithRoomForExactlyOneBlock) {
    for (std::size_t n : {std::size_t{1}, std::size_t{10}, std::size_t{4096}}) {
        SCOPED_TRACE(n);
        // Room for the opening 89 bytes, the block frame of n + 33, and 75 for the checkpoint (37)
        // and final marker (38) after it. For n = 10 that is 89 + 43 + 75 = 207.
        const std::uint64_t quota = 89 + (n + 33) + 75;
        {
            // Each half has its own folder, because the default draw gives the same file name both
            // times.
            TempFolder here;
            status = make_journal_status();
            auto w = create_raw_journal(here.path(), quota, status, fixed_system());
            ASSERT_TRUE(w.ok());
            ASSERT_TRUE(append_raw_block(*w, counting(0, n), kTime).ok());
            // What is left after the append is exactly the 38 bytes of the final marker, which
            // finishing then uses up.
            EXPECT_EQ(read_whole_file(w->path()).size(), quota - 38);
            ASSERT_TRUE(finish_raw_journal(*w, true).ok());
            EXPECT_EQ(read_whole_file(w->path()).size(), quota);
        }
        if (n == 4096) {
            continue;  // one more byte would not be a raw block at all
        }
        {
            TempFolder here;
            status = make_journal_status();
            auto w = create_raw_journal(here.path(), quota, status, fixed_system());
            ASSERT_TRUE(w.ok());
            // One byte more makes the total quota + 1. The block frame alone would still fit, so
            // the refusal shows that the checkpoint and marker are counted before the block goes
            // out.
            expect_quota_refusal(*w, counting(0, n + 1),
                                 "Raw journal reached its " + std::to_string(quota) +
                                     "-byte disk quota; received bytes may remain unsaved.");
            // A checkpoint needs 38 bytes left after it, a final marker none.
            auto checkpoint = encode_checkpoint_payload({0, 0}, 0);
            ASSERT_TRUE(write_journal_frame(w->core(), checkpoint, 38).ok());
            auto marker = encode_final_marker_payload({0, 0}, 0, false);
            ASSERT_TRUE(write_journal_frame(w->core(), marker, 0).ok());
        }
    }
}

TEST_F(JournalWriterTest, FrameReserveIsCountedExactly) {
    // 89 written, 37 for one more checkpoint and 38 in reserve. With a reserve of 39 the sum is
    // 165 against a quota of 164 and is refused; with 38 it fits exactly. The refusal leaves the
    // writer usable for the second try.
    RawJournalWriter w = create(89 + 37 + 38);
    auto checkpoint = encode_checkpoint_payload({0, 0}, 0);
    auto refused = write_journal_frame(w.core(), checkpoint, 39);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), JournalFault::quota_reached(164));
    EXPECT_TRUE(write_journal_frame(w.core(), checkpoint, 38).ok());
    // 89 + 37: the offset moves by the frame and not by the reserve.
    EXPECT_EQ(w.core().file_offset, 126u);
    // An offset near the top of the range is refused, not wrapped.
    w.core().file_offset = ~std::uint64_t{0} - 10;
    EXPECT_EQ(write_journal_frame(w.core(), checkpoint, 0).error(),
              JournalFault::quota_reached(164));
}

TEST_F(JournalWriterTest, InvalidBlocksLeaveTheFileAndTheWriterAsTheyWere) {
    RawJournalWriter w = create();
    struct Case {
        std::size_t size;
        Position position;
        std::string text;
    };
    const std::uint64_t top = ~std::uint64_t{0};
    // One size on either side of the range 1 to 4096, then the two counters at their limits. In
    // the third case both would overflow, and the sequence is the one reported. In the last, 2^64
    // - 2 plus 2 bytes is 2^64, one past the largest offset.
    const std::vector<Case> cases = {
        {0, {0, 0}, "Invalid raw journal operation: raw blocks must contain 1..=4096 bytes"},
        {4097, {0, 0}, "Invalid raw journal operation: raw blocks must contain 1..=4096 bytes"},
        {1, {top, top}, "Invalid raw journal operation: block sequence exhausted"},
        {2, {5, top - 1}, "Invalid raw journal operation: raw byte offset exhausted"},
    };
    Bytes before = file(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Position kept = w.core().position;
        // Set by hand, since counts this high cannot be reached by writing. The old position is
        // put back after the checks, or the valid append at the end would start from a false one.
        w.core().position = c.position;
        auto refused = append_raw_block(w, counting(0, c.size), kTime);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), c.text + ".");  // said as a sentence
        EXPECT_EQ(snap().failure_text, c.text + ".");
        EXPECT_FALSE(w.core().closed);
        w.core().position = kept;
    }
    EXPECT_EQ(file(w), before);
    // Succeeds although the status still holds the last failure text: a recorded failure does not
    // by itself block an append, whereas it does stop `finish_raw_journal`.
    EXPECT_TRUE(append_raw_block(w, counting(0, 1), kTime).ok());
}

TEST_F(JournalWriterTest, TakenNamesMakeTheNextAttemptUseFreshBytes) {
    const Bytes a = counting(0x10, 32), b = counting(0x60, 32);
    // First the lock file for the name from draw `a` is in the way, then the journal itself. In
    // both rounds creation has to move on to draw `b`.
    for (const char* taken : {".lock", ""}) {
        SCOPED_TRACE(taken);
        TempFolder here;
        testing::write_whole_file(here / (name_for(a) + taken), "x");
        auto w = create_raw_journal(here.path(), kJournalMaxQuota, make_journal_status(),
                                    fixed_system({a, b}));
        ASSERT_TRUE(w.ok()) << format_journal_fault(w.error());
        EXPECT_EQ(w->path().filename(), name_for(b));
        // The file that was in the way is neither overwritten nor emptied.
        EXPECT_EQ(read_whole_file(here / (name_for(a) + taken)), testing::text_bytes("x"));
        // A sidecar made for a journal name that turned out taken does not stay behind.
        if (std::string(taken).empty()) {
            EXPECT_FALSE(std::filesystem::exists(here / (name_for(a) + ".lock")));
        }
    }
}

TEST_F(JournalWriterTest, IdentityFailures) {
    const Bytes a = counting(0x10, 32);
    testing::write_whole_file(dir / (name_for(a) + ".lock"), "");
    // The single draw is repeated, so each retry meets the same taken name and creation gives up
    // with an error instead of looping for ever.
    auto exhausted = create_raw_journal(dir.path(), kJournalMaxQuota, status, fixed_system({a}));
    ASSERT_FALSE(exhausted.ok());
    EXPECT_EQ(format_journal_fault(exhausted.error()),
              "Invalid raw journal operation: could not allocate a fresh journal identity");

    Bytes zero_recording = a, zero_stream = a;
    std::fill(zero_recording.begin(), zero_recording.begin() + 16, 0);
    std::fill(zero_stream.begin() + 16, zero_stream.end(), 0);
    // A second draw without a zero half is ready but must not be used: a half of zeros ends the
    // creation at once, unlike a taken name, which leads to another draw.
    for (const Bytes& draw : {zero_recording, zero_stream}) {
        auto empty = create_raw_journal(dir.path(), kJournalMaxQuota, status,
                                        fixed_system({draw, counting(0x70, 32)}));
        ASSERT_FALSE(empty.ok());
        EXPECT_EQ(format_journal_fault(empty.error()),
                  "Invalid raw journal operation: random journal identity was empty");
        EXPECT_EQ(snap().failure_text, format_journal_fault(empty.error()) + ".");
    }

    platform::OsSeam broken;
    broken.random = [](std::span<std::uint8_t>) -> Result<void, SystemError> {
        return err(SystemError{platform::SystemErrorKind::Other, 38, "Function not implemented"});
    };
    auto no_random = create_raw_journal(dir.path(), kJournalMaxQuota, status, broken);
    ASSERT_FALSE(no_random.ok());
    EXPECT_EQ(format_journal_fault(no_random.error()),
              "Raw journal I/O failed: Function not implemented");
}

TEST_F(JournalWriterTest, RealRandomGivesEveryJournalItsOwnName) {
    // Leaves out the system argument, so no scripted draw is involved. Neither `new` nor
    // `captures` exists before the first call, which has to make both.
    auto first = create_raw_journal(dir.path() / "new" / "captures", kJournalMaxQuota,
                                    make_journal_status());
    auto second = create_raw_journal(dir.path() / "new" / "captures", kJournalMaxQuota,
                                     make_journal_status());
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().parent_path(), second->path().parent_path());
}

TEST_F(JournalWriterTest, LinkedDirectoryIsRefusedBeforeAnyFile) {
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // Refused because of the link itself, though its target is an ordinary folder. That `real`
    // stays empty shows nothing was created through the link.
    auto w = create_raw_journal(dir / "link", kJournalMaxQuota, status, fixed_system());
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(format_journal_fault(w.error()),
              "Invalid raw journal operation: journal directory must not be a symlink or reparse "
              "point");
    // What the journal's status holds for the operator is that text as a sentence.
    EXPECT_EQ(snapshot_journal_status(*status).failure_text,
              "Invalid raw journal operation: journal directory must not be a symlink or reparse "
              "point.");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "real"));

    testing::write_whole_file(dir / "plain", "");
    // A path that exists but is a plain file comes back as a system error, not as an invalid
    // operation.
    auto blocked = create_raw_journal(dir / "plain", kJournalMaxQuota, status, fixed_system());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(format_journal_fault(blocked.error()), "Raw journal I/O failed: Not a directory");
}

TEST_F(JournalWriterTest, SidecarAndJournalAreLockedForTheWritersLife) {
    std::filesystem::path journal, sidecar;
    {
        // The inner scope ends the writer's life, which must release both locks before the second
        // loop tries to take them.
        RawJournalWriter w = create();
        journal = w.path();
        sidecar = journal;
        sidecar += ".lock";
        for (const auto& path : {sidecar, journal}) {
            auto other = platform::open_file(path, platform::FileAccess::ReadWrite);
            ASSERT_TRUE(other.ok());
            // Even a shared lock is refused, which means the writer holds both files exclusively.
            // The attempt goes through a second handle in the same process, so no helper process
            // is needed.
            for (auto kind : {platform::LockKind::Shared, platform::LockKind::Exclusive}) {
                auto locked = other->try_lock(kind);
                ASSERT_FALSE(locked.ok());
                EXPECT_EQ(locked.error().kind, platform::SystemErrorKind::WouldBlock);
            }
        }
    }
    for (const auto& path : {sidecar, journal}) {
        auto other = platform::open_file(path, platform::FileAccess::ReadWrite);
        ASSERT_TRUE(other.ok());  // dropping the writer deletes neither file
        EXPECT_TRUE(other->try_lock(platform::LockKind::Exclusive).ok());
    }
}

// Chooses which function of the file layer `failing` replaces; the other keeps its default.
enum class FileStep { Write, Flush };

// A file layer whose write or flush fails on its `fail_at`-th call (counting from 1).
platform::OsSeam failing(FileStep step, int fail_at, SystemError error) {
    platform::OsSeam s = fixed_system();
    // Shared because the function may be copied when it is stored, and the copies must count
    // together.
    auto calls = std::make_shared<int>(0);
    // Tests for equality, so one call fails and those after it work again. A writer that goes on
    // refusing therefore does so by its own state.
    auto fails = [calls, fail_at] { return ++*calls == fail_at; };
    if (step == FileStep::Write) {
        s.files.write = [fails, error](
                            platform::File& file,
                            std::span<const std::uint8_t> bytes) -> Result<void, SystemError> {
            // The failing call writes nothing; the others go through to the real file, so its
            // content can still be compared.
            return fails() ? Result<void, SystemError>(err(error)) : file.write_all(bytes);
        };
    } else {
        s.files.flush = [fails, error](platform::File&) -> Result<void, SystemError> {
            // A flush that does not fail just reports success and forces nothing to disk, which is
            // enough for reading the file back on the same machine.
            return fails() ? Result<void, SystemError>(err(error)) : Result<void, SystemError>();
        };
    }
    return s;
}

platform::OsSeam failing_flush(int fail_at) {
    return failing(FileStep::Flush, fail_at,
                   SystemError{platform::SystemErrorKind::Other, 5, "Input/output error"});
}

// A failed flush, a full disk or a file over the system's size limit while a block goes out:
// the writer closes with the system's text, the chunk stays pending for the fragment save,
// nothing is committed, and finishing writes no final marker.
TEST_F(JournalWriterTest, AFailedWriteOrFlushClosesTheWriterAndKeepsTheChunkPending) {
    struct Case {
        const char* name;
        FileStep step;
        int fail_at;  // writes: header, first checkpoint, block; flushes: creation, block
        SystemError error;
    };
    const Case cases[] = {
        {"flush EIO", FileStep::Flush, 2, platform::system_error_from_code(EIO)},
        {"write ENOSPC", FileStep::Write, 3, platform::system_error_from_code(ENOSPC)},
        {"write EFBIG", FileStep::Write, 3, platform::system_error_from_code(EFBIG)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string io_text = "Raw journal I/O failed: " + c.error.text + ".";
        status = make_journal_status();
        // A folder for each case, because the default draw gives them all the same file name.
        auto created = create_raw_journal(dir / c.name, kJournalMaxQuota, status,
                                          failing(c.step, c.fail_at, c.error));
        // Creation uses two writes and one flush, so the chosen failures lie past it and it must
        // succeed.
        ASSERT_TRUE(created.ok());
        RawJournalWriter& w = *created;
        Bytes chunk = counting(3, 9);
        auto failed = append_raw_block(w, chunk, kTime);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), io_text);
        EXPECT_TRUE(w.core().closed);
        auto s = snap();
        EXPECT_EQ(s.failure_text, io_text);
        EXPECT_FALSE(s.acknowledged);
        EXPECT_EQ(s.pending_raw_bytes, 9u);
        EXPECT_EQ(s.committed_position, (Position{0, 0}));
        // The proof stays at the 89 bytes from creation, even if bytes of the append reached the
        // file before the flush failed. For the same reason the file is read again below instead
        // of being assumed to be 89 bytes long.
        EXPECT_EQ(s.proof->file_bytes, 89u);

        // finish reports the recorded failure and writes no final marker.
        Bytes before = file(w);
        auto finished = finish_raw_journal(w, true);
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.error(), io_text);
        EXPECT_EQ(file(w), before);
        EXPECT_FALSE(snap().finalized);

        // The file layer works again by now, so this refusal comes from the closed writer.
        auto again = append_raw_block(w, chunk, kTime);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error(), kWriterClosedText);
    }
}

// A creation that fails on a full disk or a failing flush leaves no journal and no claim
// behind, and its failure is recorded on the status.
TEST_F(JournalWriterTest, AFailedCreationLeavesNothingBehind) {
    struct Case {
        const char* name;
        FileStep step;
        int fail_at;  // writes: header, first checkpoint; flush: the creation's
        SystemError error;
    };
    const Case cases[] = {
        {"header ENOSPC", FileStep::Write, 1, platform::system_error_from_code(ENOSPC)},
        {"checkpoint ENOSPC", FileStep::Write, 2, platform::system_error_from_code(ENOSPC)},
        {"flush EIO", FileStep::Flush, 1, platform::system_error_from_code(EIO)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status = make_journal_status();
        const auto folder = dir / c.name;
        auto w = create_raw_journal(folder, kJournalMaxQuota, status,
                                    failing(c.step, c.fail_at, c.error));
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(format_journal_fault(w.error()), "Raw journal I/O failed: " + c.error.text);
        // The folder itself was made and stays; the journal and its lock file are gone from it.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        auto s = snap();
        EXPECT_EQ(s.failure_text, format_journal_fault(w.error()) + ".");
        EXPECT_FALSE(s.identity.has_value());
        EXPECT_EQ(check_storage_failure_acknowledgement(*status),
                  format_journal_fault(w.error()) + ".");
        EXPECT_EQ(next_sharing_request_id(*status).error(),
                  "The capture must have healthy original-byte storage before sharing.");
    }
}

// A creation killed before its journal's first bytes reached the disk leaves an empty journal
// and an empty claim. The next creation takes both away, unless a capture still holds the
// claim; anything with bytes, another name or no claim stays.
TEST_F(JournalWriterTest, EmptyUnclaimedJournalsAreRemovedBeforeANewOneIsCreated) {
    // The starting values are 40 apart and the draws 32 long, so these names differ from one
    // another and from that of the default draw, 1 to 32.
    const std::string empty = name_for(counting(40, 32));
    const std::string held = name_for(counting(80, 32));
    const std::string written = name_for(counting(120, 32));
    const std::string unclaimed = name_for(counting(160, 32));
    const std::string recovered = "Morvel-Recovered-" + std::string(32, 'a') + ".mvlraw";
    for (const std::string& name : {empty, held, written, recovered}) {
        // These four are empty but for `written`, which gets one byte, and each has a lock file.
        // `recovered` is like `empty` in all but its name.
        testing::write_whole_file(dir / name, name == written ? "x" : "");
        testing::write_whole_file(dir / (name + ".lock"), "");
    }
    testing::write_whole_file(dir / unclaimed, "");
    // Plays the part of a live capture: the exclusive lock lasts until `holder` goes out of scope,
    // so it is still held while the next creation looks through the folder.
    auto holder = platform::open_file(dir / (held + ".lock"), platform::FileAccess::ReadWrite);
    ASSERT_TRUE(holder.ok());
    ASSERT_TRUE(holder->try_lock(platform::LockKind::Exclusive).ok());

    RawJournalWriter w = create();
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    const std::string own = w.path().filename().string();
    // Of the nine files laid out, `empty` and its lock file are gone, and the new journal and its
    // lock file have joined the other seven.
    EXPECT_EQ(names, (std::set<std::string>{own, own + ".lock", held, held + ".lock", written,
                                            written + ".lock", unclaimed, recovered,
                                            recovered + ".lock"}));
}

TEST_F(JournalWriterTest, FailedFinishFlushLeavesTheJournalUnfinalized) {
    // The first flush belongs to creation, the second to finishing. Even if the marker's bytes are
    // in the file by then, the status must not say finalized when that flush fails.
    RawJournalWriter w = create(kJournalMaxQuota, failing_flush(2));
    auto finished = finish_raw_journal(w, false);
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error(), "Raw journal I/O failed: Input/output error.");
    EXPECT_FALSE(snap().finalized);
    EXPECT_EQ(snap().failure_text, finished.error());
}

TEST(OpenJournalWriter, RefusesAnInvalidIdentityOrQuota) {
    TempFolder dir;
    JournalIdentity good;
    // One non-zero byte in each half, so that neither half is all zeros.
    good.recording[0] = 1;
    good.stream[15] = 1;
    JournalIdentity no_stream = good;
    no_stream.stream = {};
    struct Case {
        JournalIdentity id;
        std::uint64_t quota;
    };
    // Each case has one fault: a quota one below the minimum, then a sufficient quota with an
    // all-zero stream.
    for (const Case& c : {Case{good, 126}, Case{no_stream, 1000}}) {
        auto file = platform::create_new_file(dir / "j");
        ASSERT_TRUE(file.ok());
        // Goes past `create_raw_journal`, which draws its own identity, so that a chosen identity
        // can be passed in.
        auto core = open_journal_writer(*file, c.id, c.quota, platform::FileLayer{});
        ASSERT_FALSE(core.ok());
        EXPECT_EQ(format_journal_fault(core.error()),
                  "Invalid raw journal operation: invalid identity, epoch or file quota");
        // Refused before the header is written. The file is then removed, because the next round
        // has to create it anew.
        EXPECT_EQ(std::filesystem::file_size(dir / "j"), 0u);
        std::filesystem::remove(dir / "j");
    }
}

}  // namespace
}  // namespace morvel
