/*
 * Reads sample journals back through the two ways in: the plain reader, which goes frame by frame
 * to the end of the bytes, and the committed source, which stops at a given cursor. For the plain
 * reader, read_all collects blocks, fault and end state from memory, and the tests cut the journal
 * at every length and flip every byte. For the committed source, the fixture writes a file, opens
 * it with an identity and a cursor, and drains it. The two differ after a fault: the plain reader
 * then reports a quiet end, while the committed source refuses further reads.
 */
#include "domain/journal/journal_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/journal/journal_samples.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::Bytes;
using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;
using testing::write_file;

// What a committed source answers to any read after the one that failed.
const std::string kClosedText =
    "Raw journal is closed or faulted; preserve it and start a new epoch.";

// Everything a reader gives for some bytes: its blocks, its fault, and where it stopped.
struct ReadBack {
    std::vector<RawBlock> blocks;
    std::optional<JournalFault> fault;
    // Keeps this value when the header is refused, because there is then no reader to ask.
    JournalEndState end = JournalEndState::Reading;
    std::uint64_t validated_offset = 0;
    Position position;
};

ReadBack read_all(const Bytes& bytes) {
    ReadBack out;
    auto reader = read_journal_header_from(std::make_unique<platform::MemoryByteSource>(bytes));
    if (!reader) {
        out.fault = reader.error();
        return out;
    }
    for (;;) {
        auto block = read_journal_frame(*reader);
        // A read has three outcomes: an error is a fault, a success holding nothing is the end,
        // and a success holding a block is data. The error must be tested first, before the
        // optional inside is looked at.
        if (!block) {
            out.fault = block.error();
            break;
        }
        if (!*block) {
            break;
        }
        out.blocks.push_back(std::move(**block));
    }
    // Once ended, a reader yields nothing more.
    auto again = read_journal_frame(*reader);
    // This holds after a fault too: the fault is given once, and later reads only say that there
    // is no more.
    EXPECT_TRUE(again.ok() && !*again);
    out.end = reader->end_state();
    out.validated_offset = reader->validated_offset();
    out.position = reader->position();
    return out;
}

SampleJournal four_and_six(bool with_final = true) {
    SampleJournal j;
    // Block ends are (1, 4) and (2, 10). The frames start at 52, 89, 126, 163 and 202, and the
    // final marker, when there is one, at 239.
    j.checkpoint().block("abcd", 7).checkpoint().block("efghij", 8).checkpoint();
    if (with_final) {
        j.final_marker(true);
    }
    return j;
}

TEST(JournalReaderTest, ReadsBlocksAndEndStates) {
    struct Case {
        const char* name;
        SampleJournal journal;
        JournalEndState end;
    };
    SampleJournal fresh;
    fresh.checkpoint();
    SampleJournal no_checkpoints;  // a recovery copy's shape
    no_checkpoints.checkpoint().block("abcd", 7).block("efghij", 8).final_marker(false);
    std::vector<Case> cases = {
        {"fresh", fresh, JournalEndState::Unfinished},
        {"clean", four_and_six(), JournalEndState::Clean},
        {"unfinished", four_and_six(false), JournalEndState::Unfinished},
        {"copy shape", no_checkpoints, JournalEndState::Interrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadBack r = read_all(c.journal.bytes());
        EXPECT_FALSE(r.fault.has_value());
        EXPECT_EQ(r.end, c.end);
        // Compares whole blocks, so sequence, raw offset and receive time must match as well as
        // the data.
        EXPECT_EQ(r.blocks, c.journal.blocks);
        EXPECT_EQ(r.validated_offset, c.journal.bytes().size());
    }
    ReadBack header_only = read_all(Bytes(fresh.bytes().begin(), fresh.bytes().begin() + 52));
    EXPECT_EQ(header_only.end, JournalEndState::Unfinished);
    EXPECT_EQ(header_only.position, Position{});
}

TEST(JournalReaderTest, RedundantCheckpointIsRefusedAtItsOffset) {
    SampleJournal j;
    j.checkpoint();
    // Goes to the inner journal and adds a frame with the same counts as the first. That one fills
    // bytes 52 to 88, so the refused one starts at 89.
    j.journal.checkpoint();  // a second checkpoint at (0, 0)
    ReadBack r = read_all(j.bytes());
    ASSERT_TRUE(r.fault.has_value());
    EXPECT_EQ(format_journal_fault(*r.fault),
              "Raw journal is corrupt after validated file offset 89: redundant checkpoint "
              "without new raw data");
    EXPECT_EQ(r.end, JournalEndState::Corrupt);
}

// Cut a journal at every length: the reader keeps every whole block before the cut, and ends
// at a frame boundary as unfinished, or inside a frame as truncated at that frame's start.
TEST(JournalReaderTest, EveryTruncationReadsToTheLastWholeBlock) {
    SampleJournal j = four_and_six(false);
    // These two blocks follow each other without a checkpoint between them, so cuts also fall at a
    // boundary between block and block.
    j.block("klm", 9).block(std::string(300, 'z'), 10).checkpoint().final_marker(false);
    const Bytes& full = j.bytes();
    // Runs up to and including the full size, so the last round reads the uncut journal.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        ReadBack r = read_all(Bytes(full.begin(), full.begin() + n));
        // With less than a whole header there is no reader and no block. This includes n = 0, an
        // empty file, which counts as truncated and not as a journal without data.
        if (n < kJournalHeaderBytes) {
            ASSERT_TRUE(r.fault.has_value());
            EXPECT_EQ(format_journal_fault(*r.fault),
                      "Raw journal is truncated after validated file offset 0: incomplete header");
            continue;
        }
        EXPECT_EQ(r.blocks, j.blocks_before(n));
        // A cut at 89 leaves the header and one whole checkpoint; a cut at 90 leaves one byte of
        // the next frame.
        const bool boundary =
            n == kJournalHeaderBytes ||
            std::find(j.frame_starts.begin(), j.frame_starts.end(), n) != j.frame_starts.end();
        // Tested before the boundary case, because only the full length includes the final marker
        // and therefore ends as Interrupted.
        if (n == full.size()) {
            EXPECT_FALSE(r.fault.has_value());
            EXPECT_EQ(r.end, JournalEndState::Interrupted);
        } else if (boundary) {
            EXPECT_FALSE(r.fault.has_value());
            EXPECT_EQ(r.end, JournalEndState::Unfinished);
            EXPECT_EQ(r.validated_offset, n);
        } else {
            ASSERT_TRUE(r.fault.has_value());
            // The offset names the last point up to which everything was whole. A cut at 100 is
            // inside the frame that starts at 89, so 89 is reported.
            EXPECT_EQ(*r.fault,
                      JournalFault::damaged(true, j.frame_start_of(n), "incomplete frame"));
            EXPECT_EQ(r.end, JournalEndState::Truncated);
            EXPECT_EQ(r.validated_offset, j.frame_start_of(n));
        }
    }
}

// Flip every byte in turn: a damaged header refuses the journal; a damaged frame stops the
// reader at that frame's start with every block before it.
TEST(JournalReaderTest, EveryFlippedByteStopsAtTheDamagedFrame) {
    SampleJournal j = four_and_six(false);
    // 4096 data bytes give a payload of 4121, the longest a frame may have, since 4122 is out of
    // bounds.
    j.block(std::string(4096, 'q'), 9).checkpoint();
    j.final_marker(true);
    const Bytes& full = j.bytes();
    for (std::size_t i = 0; i < full.size(); ++i) {
        // The lowest bit, the highest bit and all bits. None of the masks is zero, so each round
        // really changes the byte.
        for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
            Bytes damaged = full;
            damaged[i] ^= mask;
            ReadBack r = read_all(damaged);
            SCOPED_TRACE(::testing::Message() << "byte " << i << " mask " << int(mask));
            ASSERT_TRUE(r.fault.has_value());
            if (i < kJournalHeaderBytes) {
                // The same fault is expected for the ids and the epoch as for the magic, since the
                // header checksum covers them all and is checked before their values are judged.
                EXPECT_EQ(*r.fault,
                          JournalFault::damaged(false, 0, "unsupported or damaged header"));
                continue;
            }
            const std::uint64_t start = j.frame_start_of(i);
            EXPECT_EQ(r.fault->kind, JournalFault::Kind::Damaged);
            EXPECT_EQ(r.fault->offset, start);
            EXPECT_EQ(r.validated_offset, start);
            // A damaged block is not handed out, not even in part: only the blocks that end before
            // its frame are there.
            EXPECT_EQ(r.blocks, j.blocks_before(start));
            // From the fifth byte on, the length is intact, so the frame is found at its full size
            // and the checksum alone gives the damage away.
            if (i >= start + 4) {
                EXPECT_EQ(*r.fault, JournalFault::damaged(false, start, "frame checksum mismatch"));
            } else {
                // A changed length is out of bounds, runs past the end, or misplaces the checksum.
                EXPECT_TRUE(r.fault->message == "frame length outside its bound" ||
                            r.fault->message == "incomplete frame" ||
                            r.fault->message == "frame checksum mismatch")
                    << r.fault->message;
                // Two examples. The first block's length is 29; with mask 0x01 it becomes 28,
                // which is within bounds but puts the wrong bytes under the checksum, so the
                // journal is corrupt. The final marker's length is 30; with mask 0x80 it becomes
                // 158, which runs past the end of the bytes, so the journal looks truncated.
                EXPECT_EQ(r.end, r.fault->truncated ? JournalEndState::Truncated
                                                    : JournalEndState::Corrupt);
            }
        }
    }
}

TEST(JournalReaderTest, HeaderFromAFileAndItsFaults) {
    TempFolder dir;
    Bytes bytes = four_and_six().bytes();
    write_file(dir / "j.mvlraw", bytes);
    auto file = platform::open_file(dir / "j.mvlraw", platform::FileAccess::Read);
    ASSERT_TRUE(file.ok());
    auto reader = read_journal_header(std::move(*file));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader->identity(), sample_identity());
    // Opening validates the header and nothing after it.
    EXPECT_EQ(reader->validated_offset(), 52u);

    // The header's checksum is right for these zero bytes, so the refusal comes from the rule on
    // identities.
    Bytes zero_recording = testing::header_bytes(Bytes(16, 0), testing::sample_id(1), 0);
    ReadBack r = read_all(zero_recording);
    ASSERT_TRUE(r.fault.has_value());
    EXPECT_EQ(*r.fault, JournalFault::damaged(false, 0, "invalid identity or epoch"));

    // The largest 64-bit epoch is accepted; the header alone then reads as a journal without
    // frames and without fault.
    Bytes max_epoch = testing::header_bytes(testing::sample_id(1), testing::sample_id(2), ~0ull);
    EXPECT_FALSE(read_all(max_epoch).fault.has_value());
}

// Gives each test its own folder. write() uses one file name, and drain() takes the source by
// reference so that a test can go on to ask it what it does after the end.
class CommittedSourceTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const Bytes& bytes) {
        auto path = dir / "journal.mvlraw";
        write_file(path, bytes);
        return path;
    }
    // Reads to the end; gives the blocks read and the text of the fault that ended it.
    std::pair<std::vector<RawBlock>, std::optional<std::string>> drain(
        CommittedJournalSource& source) {
        std::vector<RawBlock> blocks;
        for (;;) {
            auto block = read_next_committed_block(source);
            if (!block) {
                return {blocks, format_journal_fault(block.error())};
            }
            if (!*block) {
                // Reaching the cursor is a success, told apart from a fault by the empty text.
                return {blocks, std::nullopt};
            }
            blocks.push_back(std::move(**block));
        }
    }
    TempFolder dir;
};

TEST_F(CommittedSourceTest, CursorCases) {
    struct Case {
        Position cursor;
        std::size_t blocks;
        std::optional<std::string> detail;
    };
    // The cursor must equal a block's end in both numbers. For (2, 9) the first block is given,
    // then the second, ending at 10, would cross byte 9. For (1, 10) the first block reaches the
    // block count with only 4 bytes, and for (2, 4) it reaches the bytes with only one block; the
    // mismatch is found before that block is handed out, so none is given.
    const std::vector<Case> cases = {
        {{0, 0}, 0, std::nullopt},
        {{1, 4}, 1, std::nullopt},
        {{2, 10}, 2, std::nullopt},
        {{2, 9}, 1, "block crosses committed cursor"},
        {{1, 3}, 0, "block crosses committed cursor"},  // a cursor inside the first block
        {{1, 10}, 0, "committed cursor does not match a block boundary"},
        {{2, 4}, 0, "committed cursor does not match a block boundary"},
        // The second block reaches the cursor's bytes but not its blocks: it is dropped.
        {{3, 10}, 1, "committed cursor does not match a block boundary"},
        {{3, 12}, 2, "journal ended before committed cursor"},  // after the final marker
    };
    auto path = write(four_and_six().bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cursor.blocks << "," << c.cursor.bytes);
        auto source = open_committed_journal(path, sample_identity(), c.cursor);
        ASSERT_TRUE(source.ok()) << format_journal_fault(source.error());
        auto [blocks, fault] = drain(*source);
        EXPECT_EQ(blocks.size(), c.blocks);
        if (c.detail) {
            EXPECT_EQ(fault, "Invalid raw journal operation: " + *c.detail);
            // The refusal closes the source: a second read gives the closed text and not the first
            // fault again.
            auto again = read_next_committed_block(*source);
            ASSERT_FALSE(again.ok());
            EXPECT_EQ(format_journal_fault(again.error()), kClosedText);
        } else {
            EXPECT_EQ(fault, std::nullopt);
            // The reader must stand exactly at the cursor. For (0, 0) this means that no block was
            // taken, though the journal holds two.
            EXPECT_EQ(source->reader.position(), c.cursor);
        }
    }
}

TEST_F(CommittedSourceTest, CursorBeyondAnUnfinishedJournalEndsBeforeIt) {
    SampleJournal fresh;
    fresh.checkpoint();
    auto path = write(fresh.bytes());
    auto empty = open_committed_journal(path, sample_identity(), {0, 0});
    ASSERT_TRUE(empty.ok());
    // An unfinished journal is no fault in itself; it becomes one only when the cursor asks for
    // more than the journal holds.
    EXPECT_EQ(drain(*empty).second, std::nullopt);
    auto beyond = open_committed_journal(path, sample_identity(), {1, 1});
    ASSERT_TRUE(beyond.ok());
    EXPECT_EQ(drain(*beyond).second,
              "Invalid raw journal operation: journal ended before committed cursor");
}

TEST_F(CommittedSourceTest, ReadsALiveJournalUpToItsCommittedPosition) {
    SharedJournalStatus status = make_journal_status();
    auto writer = create_raw_journal(dir.path(), kJournalMaxQuota, status);
    ASSERT_TRUE(writer.ok());
    const Bytes one = {'a', 'b', '\n'}, two = {'c'};
    ASSERT_TRUE(append_raw_block(*writer, one, 1).ok());
    ASSERT_TRUE(append_raw_block(*writer, two, 2).ok());
    JournalSnapshot snap = snapshot_journal_status(*status);
    // The identity and the cursor come from one snapshot, taken after two appends, so the cursor
    // is (2, 4): three bytes and one.
    auto source = open_committed_journal(writer->path(), *snap.identity, snap.committed_position);
    ASSERT_TRUE(source.ok()) << format_journal_fault(source.error());
    ASSERT_TRUE(append_raw_block(*writer, one, 3).ok());  // the writer goes on meanwhile
    auto [blocks, fault] = drain(*source);
    EXPECT_EQ(fault, std::nullopt);
    // The third block is in the same file by now, but it lies past the cursor and must not show
    // up.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].data, one);
    EXPECT_EQ(blocks[1].data, two);
    EXPECT_EQ(blocks[1].raw_offset, 3u);
}

TEST_F(CommittedSourceTest, DamageBeforeTheCursorIsPassedOn) {
    SampleJournal j = four_and_six(false);
    Bytes bytes = j.bytes();
    // Frame 3 starts at 163. Its length and checksum take 8 bytes and the kind one, so + 9 is the
    // first byte of the sequence, which the checksum covers.
    bytes[j.frame_starts[3] + 9] ^= 1;  // the second block's payload
    auto path = write(bytes);
    auto source = open_committed_journal(path, sample_identity(), {2, 10});
    // Opening succeeds because the frames are not examined until they are read.
    ASSERT_TRUE(source.ok());
    auto [blocks, fault] = drain(*source);
    EXPECT_EQ(blocks.size(), 1u);
    // The reader's own fault comes through unchanged, without the "Invalid raw journal operation"
    // wording that cursor faults have.
    EXPECT_EQ(fault, "Raw journal is corrupt after validated file offset " +
                         std::to_string(j.frame_starts[3]) + ": frame checksum mismatch");
    EXPECT_EQ(format_journal_fault(read_next_committed_block(*source).error()), kClosedText);
}

TEST_F(CommittedSourceTest, OpeningRefusals) {
    auto path = write(four_and_six().bytes());
    const std::string invalid = "Invalid raw journal operation: ";
    auto open_text = [&](const std::filesystem::path& p, JournalIdentity id, Position cursor) {
        auto source = open_committed_journal(p, id, cursor);
        return source.ok() ? std::string("opened") : format_journal_fault(source.error());
    };
    // Five blocks cannot fit in four bytes, as an empty block is not allowed, so this cursor is
    // impossible for any journal.
    EXPECT_EQ(open_text(path, sample_identity(), {5, 4}),
              invalid + "invalid committed journal source or cutoff");
    EXPECT_EQ(open_text(path, sample_identity(), {1, kJournalMaxQuota + 1}),
              invalid + "invalid committed journal source or cutoff");
    EXPECT_EQ(open_text(path, sample_identity(1), {0, 0}), invalid + "journal identity changed");
    EXPECT_EQ(open_text(dir.path(), sample_identity(), {0, 0}),
              invalid + "invalid committed journal source or cutoff");
    // The link leads to a good journal, so it is refused for being a link and not for what it
    // points to.
    std::filesystem::create_symlink(path, dir / "link.mvlraw");
    EXPECT_EQ(open_text(dir / "link.mvlraw", sample_identity(), {0, 0}),
              invalid + "invalid committed journal source or cutoff");
    // A missing file is an I/O fault carrying the system's text, unlike a path that exists but is
    // of the wrong sort.
    EXPECT_EQ(open_text(dir / "missing.mvlraw", sample_identity(), {0, 0}),
              "Raw journal I/O failed: No such file or directory");

    // Grows the file in place, so the checks that need the original journal have to come before
    // this line.
    std::filesystem::resize_file(path, kJournalMaxQuota + 1);
    EXPECT_EQ(open_text(path, sample_identity(), {0, 0}),
              invalid + "invalid committed journal source or cutoff");
    // Exactly the quota is still allowed. The zero bytes now following the final marker do not
    // matter here, since opening at (0, 0) reads no frames.
    std::filesystem::resize_file(path, kJournalMaxQuota);
    EXPECT_EQ(open_text(path, sample_identity(), {0, 0}), "opened");
}

}  // namespace
}  // namespace morvel
