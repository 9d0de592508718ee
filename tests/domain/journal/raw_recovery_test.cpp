/*
 * Replays raw journals and checks the recovered records, outcome, title and summary text. Sample
 * journals are built frame by frame, written to the fixture's path and recovered from there; other
 * tests use the real writer, a source whose reads fail, or push records straight into a budget.
 * Recovery yields either a capture or a failure text: damage after a valid header still gives a
 * capture with the valid prefix, while a file that fails the opening checks gives only the text.
 * Tests that change the file or its sidecar in steps depend on the order of those steps.
 */
#include "domain/journal/raw_recovery.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "domain/journal/journal_samples.hpp"
#include "domain/journal/journal_writer.hpp"
#include "domain/journal/recovery_records.hpp"
#include "framing/line_framer.hpp"
#include "framing/line_rendering.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::Bytes;
using testing::SampleJournal;
using testing::TempFolder;
using testing::write_file;

// Ends the full summaries compared below. The identity and epoch are those of the sample journals,
// so one constant fits them all.
const std::string kTail =
    "\n\nThe monitor shows derived records with unknown timestamps. The raw journal is "
    "unchanged. Checkpoint markers do not prove that a sync call completed.\n\nRecording "
    "101112131415161718191a1b1c1d1e1f\nStream a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\nEpoch 0";
const std::string kOpenFailed = "Could not open raw capture journal: ";

class RawRecoveryTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const Bytes& bytes) {
        write_file(path, bytes);
        return path;
    }
    // For journals that must open. A function that returns a value cannot use ASSERT macros, so a
    // failure is recorded with its text and an empty capture goes back, letting the caller's own
    // checks run on.
    RecoveredCapture recover(const Bytes& bytes) {
        write(bytes);
        RecoveryResult result = recover_journal_file(path);
        if (auto* failure = std::get_if<RecoveryFailure>(&result)) {
            ADD_FAILURE() << failure->text;
            return {};
        }
        return std::get<RecoveredCapture>(std::move(result));
    }
    // Returns "recovered" when there was no failure, so one string comparison covers both results
    // and a mismatch prints what really happened.
    std::string failure_text() {
        RecoveryResult result = recover_journal_file(path);
        auto* failure = std::get_if<RecoveryFailure>(&result);
        return failure != nullptr ? failure->text : "recovered";
    }
    // The lock file's name is the whole journal name plus ".lock", so the extension is appended
    // and not replaced.
    std::filesystem::path sidecar() const {
        auto s = path;
        s += ".lock";
        return s;
    }

    TempFolder dir;
    // Must stay below dir: members are initialized in declaration order, and this one uses the
    // folder.
    std::filesystem::path path = dir / "capture.mvlraw";
};

TEST_F(RawRecoveryTest, OutcomesTitlesAndSummaries) {
    const std::string lines = "I (10) boot: ready\nW (11) wifi: weak\n";
    SampleJournal clean;
    clean.checkpoint().block(lines).checkpoint().final_marker(true);
    // The last line has no line break, so it counts as a record only through the fragment rule.
    // Its 11 bytes are the "+ 11" in the expected summary.
    SampleJournal open_line;
    open_line.checkpoint().block(lines + "E (12) tail").checkpoint().final_marker(true);
    SampleJournal interrupted;
    interrupted.checkpoint().block(lines).checkpoint().final_marker(false);
    SampleJournal fresh;
    fresh.checkpoint();
    SampleJournal uncheckpointed;  // a block written, its checkpoint not
    uncheckpointed.checkpoint().block(lines).checkpoint().block("abc\n");
    SampleJournal truncated;
    truncated.checkpoint().block(lines).checkpoint().block("lost\n");
    Bytes cut = truncated.bytes();
    // Frames 0 to 2 are checkpoint, block and checkpoint, so index 3 is the second block. Keeping
    // ten bytes of it leaves an incomplete frame after a valid prefix, and "lost" must not appear
    // among the records.
    cut.resize(truncated.frame_starts[3] + 10);
    SampleJournal corrupt;
    corrupt.checkpoint().block(lines).checkpoint().block("bad\n").checkpoint();
    Bytes flipped = corrupt.bytes();
    // Flips one bit inside the second block's frame and leaves the file length alone, so the
    // checksum has to catch it. The intact checkpoint behind it must not restart the replay.
    flipped[corrupt.frame_starts[3] + 30] ^= 0x20;

    struct Case {
        const char* name;
        Bytes bytes;
        RecoveryOutcome outcome;
        std::string title;
        std::string summary;
        std::size_t records;
    };
    // The two lines hold 19 and 18 bytes with their line breaks, so n is "37".
    const std::string n = std::to_string(lines.size());
    const std::vector<Case> cases = {
        {"clean", clean.bytes(), RecoveryOutcome::Clean, "Raw capture recovered",
         "Clean final marker validated.\n2 parsed records from " + n + " checksummed raw bytes.",
         2},
        {"open last line", open_line.bytes(), RecoveryOutcome::Clean, "Raw capture recovered",
         "Clean final marker validated.\n3 parsed records from " +
             std::to_string(lines.size() + 11) +
             " checksummed raw bytes.\nThe final displayed record is an unterminated fragment "
             "from the validated prefix.",
         3},
        {"interrupted", interrupted.bytes(), RecoveryOutcome::Interrupted,
         "Interrupted capture recovered",
         "Incomplete capture: interrupted final marker.\n2 parsed records from " + n +
             " checksummed raw bytes.",
         2},
        {"fresh", fresh.bytes(), RecoveryOutcome::Unfinished, "Unfinished capture recovered",
         "Incomplete capture: no final marker.\n0 parsed records from 0 checksummed raw bytes.", 0},
        {"block after checkpoint", uncheckpointed.bytes(), RecoveryOutcome::Unfinished,
         "Unfinished capture recovered",
         "Incomplete capture: no final marker.\n3 parsed records from " +
             std::to_string(lines.size() + 4) +
             " checksummed raw bytes.\n4 valid raw bytes follow the last checkpoint marker.",
         3},
        {"truncated", cut, RecoveryOutcome::Truncated, "Capture tail truncated",
         "Incomplete capture: truncated tail; stopped at the valid prefix.\n2 parsed records "
         "from " +
             n +
             " checksummed raw bytes.\nRecovery stopped: Raw journal is truncated "
             "after validated file offset " +
             std::to_string(truncated.frame_starts[3]) + ": incomplete frame.",
         2},
        {"corrupt", flipped, RecoveryOutcome::Corrupt, "Capture tail corrupt",
         "Incomplete capture: corrupt tail; stopped at the valid prefix.\n2 parsed records "
         "from " +
             n +
             " checksummed raw bytes.\nRecovery stopped: Raw journal is corrupt "
             "after validated file offset " +
             std::to_string(corrupt.frame_starts[3]) + ": frame checksum mismatch.",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveredCapture r = recover(c.bytes);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.outcome_title, c.title);
        EXPECT_EQ(r.summary_text, c.summary + kTail);
        // An assertion and not an expectation, because the loop below would index past the end if
        // records were missing.
        ASSERT_EQ(r.recovered_records.size(), c.records);
        for (std::size_t i = 0; i < c.records; ++i) {
            // Ids count from zero in replay order, so each one equals its index.
            EXPECT_EQ(r.recovered_records[i]->id, i);
            EXPECT_EQ(r.recovered_records[i]->timestamp(), "unknown");
        }
    }
    // The line break is not part of a record's text, and the unterminated tail is kept as it
    // stands.
    RecoveredCapture open = recover(open_line.bytes());
    EXPECT_EQ(open.recovered_records.back()->raw(), "E (12) tail");
    EXPECT_EQ(open.recovered_records.front()->raw(), "I (10) boot: ready");
}

TEST_F(RawRecoveryTest, LinesAcrossBlocksAreJoined) {
    SampleJournal j;
    // The first line is split between two blocks with a checkpoint in between, so line state has
    // to survive both the block boundary and the marker.
    j.checkpoint().block("first li").checkpoint().block("ne\nsecond\n").checkpoint();
    RecoveredCapture r = recover(j.bytes());
    ASSERT_EQ(r.recovered_records.size(), 2u);
    EXPECT_EQ(r.recovered_records[0]->raw(), "first line");
    EXPECT_EQ(r.recovered_records[1]->raw(), "second");
}

TEST_F(RawRecoveryTest, RecordBudgetLimitsTheReplay) {
    SampleJournal j;
    j.checkpoint();
    std::string chunk;
    for (int i = 0; i < 2048; ++i) {
        chunk += "x\n";
    }
    // 100001 / 2048 is 48, plus one makes 49 blocks, enough to pass the limit of 100,000 records
    // by 352 lines.
    const int blocks = 100001 / 2048 + 1;  // 100,352 lines
    for (int b = 0; b < blocks; ++b) {
        j.block(chunk).checkpoint();
    }
    j.final_marker(true);
    RecoveredCapture r = recover(j.bytes());
    // The clean final marker lies beyond the stopping point, so the outcome is Limited even though
    // the journal was finished properly.
    EXPECT_EQ(r.outcome, RecoveryOutcome::Limited);
    EXPECT_EQ(r.outcome_title, "Recovery limit reached");
    ASSERT_EQ(r.recovered_records.size(), 100000u);
    EXPECT_EQ(r.recovered_records.back()->id, 99999u);
    // The replay stopped in the block that held line 100,001.
    const std::uint64_t read = (100000 / 2048 + 1) * 4096;
    // The first summary line has 89 characters, so a search from index 100 skips its line break
    // and finds the one that ends the second line. The cut leaves those two lines to compare.
    EXPECT_EQ(r.summary_text.substr(0, r.summary_text.find('\n', 100)),
              "View limited by the record/byte history budget; the rest of the source was not "
              "inspected.\n100000 parsed records from " +
                  std::to_string(read) + " checksummed raw bytes.");
}

TEST_F(RawRecoveryTest, ByteBudgetRefusesBeforeBuildingARecord) {
    RecoveredRecords records;
    // Allows 100 records and 1000 bytes, with nothing used so far.
    RecoveryBudget budget{100, 1000, 0, 0};
    EXPECT_TRUE(push_recovered_record("abc", records, budget));
    EXPECT_EQ(budget.used_records, 1u);
    // The message is a run of the display text and "unknown" is shared: only the text counts.
    EXPECT_EQ(budget.used_bytes, 448u + 3);
    EXPECT_FALSE(push_recovered_record(std::string(200, 'y'), records, budget));  // 1112 > 1000
    // A refused record must not be added, not even in part.
    EXPECT_EQ(records.size(), 1u);

    // Empty texts under the full byte limit make the record count the limit that is reached first:
    // 100 go in and the next is refused.
    RecoveryBudget count{100, kRecoveryMaxBytes, 0, 0};
    RecoveredRecords many;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(push_recovered_record("", many, count));
    }
    EXPECT_FALSE(push_recovered_record("", many, count));
    EXPECT_EQ(many.size(), 100u);
}

// Device output without line breaks, cut into lines of the framer's bound: colour codes,
// text beyond ASCII and a stray invalid byte, so every line takes its long hex form. The
// budget (scaled down from the real one) is spent on the texts the records really hold, not
// on a second count of a message that is a run of its line.
TEST_F(RawRecoveryTest, ByteBudgetIsSpentOnTheTextsHeld) {
    std::string device;
    // Ninety line bounds of input are meant to outlast the budget; the ASSERT_TRUE on refused
    // fails if they do not.
    for (int i = 0; device.size() < 90 * kFramedLineBound; ++i) {
        device += "\x1b[0;32mI (" + std::to_string(1000 + i) + ") wifi: sta connected café ✓\x1b[0m\r";
        // The changing numbers keep the lines from being identical, and no line feed is added
        // anywhere, so the framer has to cut the stream itself.
        device += "[12:00:00.000][net] link up rssi=-" + std::to_string(40 + i % 50) + " ";
        if (i % 100 == 99)
            device += '\xff';
    }
    // 16 << 20 is 16,777,216 bytes, or 16 MiB.
    constexpr std::uint64_t kBudget = 16u << 20;
    RecoveryBudget budget{kRecoveryMaxRecords, kBudget, 0, 0};
    RecoveredRecords records;
    LineFramer framer;
    std::string rendered;
    bool refused = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(device.data());
    framer.push(std::span<const std::uint8_t>(bytes, device.size()), [&](const FramedLine& line) {
        // The buffer is reused for each line and append_line_text adds to it, so without the clear
        // every record would also hold the lines before it.
        rendered.clear();
        append_line_text(line, rendered);
        // After the first refusal nothing more is pushed, so a shorter line cannot slip into the
        // space that is left and blur the measurement.
        if (!refused && !push_recovered_record(rendered, records, budget))
            refused = true;
    });
    ASSERT_TRUE(refused);
    std::uint64_t held = 0;
    for (const auto& record : records)
        held += record->raw().size();
    EXPECT_GT(records.front()->raw().size(), 2 * kFramedLineBound);  // the hex form
    // 60/64 of the budget is 15 MiB. At least that much must be record text, leaving at most 1 MiB
    // for fixed costs; counting the message a second time would stop far below this.
    EXPECT_GE(held, kBudget / 64 * 60);
    EXPECT_LE(budget.used_bytes, kBudget);
}

// A source whose reads fail after the bytes it was given.
class FailingSource final : public platform::ByteSource {
  public:
    explicit FailingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    Result<std::size_t, platform::SystemError> read_some(std::span<std::uint8_t> out) override {
        // Once the bytes are used up the source reports an error instead of a read of zero bytes,
        // so the replay cannot take this for an ordinary end of file.
        if (at_ == bytes_.size()) {
            return err(
                platform::SystemError{platform::SystemErrorKind::Other, 5, "Input/output error"});
        }
        // Gives at most what the caller's buffer can take, so a journal may arrive over several
        // reads with at_ marking the next byte.
        std::size_t n = std::min(out.size(), bytes_.size() - at_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
        at_ += n;
        return n;
    }

  private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

TEST_F(RawRecoveryTest, ReadFailureKeepsTheValidPrefix) {
    SampleJournal j;
    j.checkpoint().block("one\n").checkpoint();
    // The header is read from the same source first, and the replay then carries on from where
    // that reader stopped.
    auto reader = read_journal_header_from(std::make_unique<FailingSource>(j.bytes()));
    ASSERT_TRUE(reader.ok());
    RecoveredCapture r = replay_recovered_journal(*reader);
    // All the frames arrive intact and there is no final marker, so only the read error separates
    // this from an Unfinished capture.
    EXPECT_EQ(r.outcome, RecoveryOutcome::ReadFailed);
    EXPECT_EQ(r.outcome_title, "Recovery read failed");
    EXPECT_EQ(r.recovered_records.size(), 1u);
    EXPECT_EQ(r.summary_text,
              "Incomplete inspection: source read failed; stopped at the valid prefix.\n1 parsed "
              "records from 4 checksummed raw bytes.\nRecovery stopped: Raw journal I/O failed: "
              "Input/output error." +
                  kTail);
}

// One journal is taken through the opening checks step by step. Each step starts from the files
// the previous one left, so moving a step can change which check answers.
TEST_F(RawRecoveryTest, OpeningChecks) {
    SampleJournal j;
    j.checkpoint().block("a\n").checkpoint().final_marker(true);
    write(j.bytes());
    EXPECT_EQ(failure_text(), "recovered");  // no sidecar

    write_file(sidecar(), {});
    EXPECT_EQ(failure_text(), "recovered");  // an empty sidecar that nobody holds
    {
        // Another recovery's shared hold does not keep this one out.
        auto other = platform::open_file(sidecar(), platform::FileAccess::Read);
        // The hold ends with this scope, before the sidecar is rewritten below.
        ASSERT_TRUE(other->try_lock(platform::LockKind::Shared).ok());
        EXPECT_EQ(failure_text(), "recovered");
    }

    // A single byte is enough for refusal: a sidecar that exists must be an empty file.
    write_file(sidecar(), {'x'});
    EXPECT_EQ(failure_text(),
              kOpenFailed + "Invalid raw journal operation: invalid raw journal ownership file.");
    std::filesystem::remove(sidecar());
    // A directory under the sidecar's name gets the same refusal as a sidecar with content.
    std::filesystem::create_directory(sidecar());
    EXPECT_EQ(failure_text(),
              kOpenFailed + "Invalid raw journal operation: invalid raw journal ownership file.");
    std::filesystem::remove(sidecar());

    // A file of exactly the limit is still opened. The added zeros are no valid frame, so the
    // result is a Corrupt capture and not a failure to open.
    std::filesystem::resize_file(path, kJournalMaxQuota);  // zeros after the frames
    RecoveryResult at_limit = recover_journal_file(path);
    ASSERT_TRUE(std::holds_alternative<RecoveredCapture>(at_limit));
    EXPECT_EQ(std::get<RecoveredCapture>(at_limit).outcome, RecoveryOutcome::Corrupt);
    // One byte more is refused before any replay, which fixes the limit as inclusive.
    std::filesystem::resize_file(path, kJournalMaxQuota + 1);
    EXPECT_EQ(failure_text(), kOpenFailed +
                                  "Invalid raw journal operation: raw journal exceeds "
                                  "the 64 MiB replay limit.");

    // The offset in the message is 0 because the header itself is rejected, so nothing before it
    // has been validated.
    write(testing::header_bytes(Bytes(16, 0), testing::sample_id(1), 0));
    EXPECT_EQ(failure_text(), kOpenFailed +
                                  "Raw journal is corrupt after validated file offset "
                                  "0: invalid identity or epoch.");

    std::filesystem::remove(path);
    EXPECT_EQ(failure_text(), kOpenFailed + "Raw journal I/O failed: No such file or directory.");
    // The link's target does not exist, yet the expected text is about the file type and not a
    // missing file: the link itself is examined, not followed. The journal had to be removed first
    // to free the name.
    std::filesystem::create_symlink(dir / "elsewhere", path);
    EXPECT_EQ(failure_text(), kOpenFailed +
                                  "Invalid raw journal operation: raw journal must be "
                                  "a regular file without reparse points.");
}

TEST_F(RawRecoveryTest, LiveCaptureIsRefusedAndItsFinishedJournalRecovers) {
    SharedJournalStatus status = make_journal_status();
    auto writer = create_raw_journal(dir.path(), kJournalMaxQuota, status);
    ASSERT_TRUE(writer.ok());
    const std::string line = "I (1) main: started\n";
    ASSERT_TRUE(append_raw_block(*writer, Bytes(line.begin(), line.end()), 1).ok());
    // Points the fixture at the writer's own file, so failure_text and the recovery below read
    // that journal.
    path = writer->path();
    EXPECT_EQ(failure_text(), kOpenFailed +
                                  "Raw journal I/O failed: The raw journal is still "
                                  "owned by an active capture or recovery.");
    // Writes the final marker while the writer still exists. The block after it moves the writer
    // into a local that ends at once, so what the writer held is released before recovery opens
    // the file.
    ASSERT_TRUE(finish_raw_journal(*writer, true).ok());
    { auto done = std::move(*writer); }
    RecoveryResult result = recover_journal_file(path);
    ASSERT_TRUE(std::holds_alternative<RecoveredCapture>(result));
    const auto& capture = std::get<RecoveredCapture>(result);
    EXPECT_EQ(capture.outcome, RecoveryOutcome::Clean);
    ASSERT_EQ(capture.recovered_records.size(), 1u);
    EXPECT_EQ(capture.recovered_records[0]->raw(), "I (1) main: started");
}

TEST(RecoveryOutcomeTest, StoredNamesRoundTrip) {
    // Covers codes 0 to 7, so a new outcome needs this bound raised to be included.
    for (std::uint8_t code = 0; code < 8; ++code) {
        auto outcome = static_cast<RecoveryOutcome>(code);
        EXPECT_EQ(recovery_outcome_from_name(recovery_outcome_name(outcome)), outcome);
    }
    EXPECT_EQ(recovery_outcome_name(RecoveryOutcome::ReadFailed), "read_failed");
    // Stored names are lower case and the lookup is exact, so "Clean" matches nothing.
    EXPECT_EQ(recovery_outcome_from_name("Clean"), std::nullopt);
}

}  // namespace
}  // namespace morvel
