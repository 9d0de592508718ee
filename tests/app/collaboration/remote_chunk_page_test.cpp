// The checks of a remote chunk page against the view's cursor, before anything is applied.
#include "app/collaboration/remote_chunk_page.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/remote_stream_fixture.hpp"

namespace morvel {
namespace {

using remote_fixture::Stream;
using remote_fixture::stream_of;

// The page listing chunks [first, first + count) of the stream, bytes inline.
ChunkPage chunk_page_of(const Stream& s, std::size_t first, std::size_t count) {
    // The page copies the stream's recording, so a test can alter the page's metadata without
    // touching the recording a cursor was opened from.
    ChunkPage page;
    page.recording = s.recording;
    // The byte list is present even on a page of no chunks, so an empty page still has as many
    // byte entries as receipts.
    page.bytes.emplace();
    for (std::size_t i = first; i < first + count; ++i) {
        page.chunks.push_back(s.receipts[i]);
        page.bytes->push_back(s.chunks[i].bytes);
    }
    // Ordinals count from 1 while first is an index from 0, so the last listed receipt has ordinal
    // first + count. With first 2 and count 3 the page lists ordinals 3, 4 and 5, and next_after
    // is 5.
    page.next_after = first + count;
    page.has_more = first + count < s.chunks.size();
    return page;
}

// Every piece is 5 bytes long, which is why the cases that grow a recording by one chunk add 5 to
// next_offset.
std::vector<std::string> pieces(std::size_t count) {
    return std::vector<std::string>(count, "line\n");
}

// The page is first built to continue the cursor and then altered by the row's change, so a
// refusal can be traced to that change or, for 65 chunks, to the size alone.
TEST(RemoteChunkPageCheck, Table) {
    struct Case {
        const char* what;
        bool sealed;
        std::size_t committed;  // chunks of the recording
        std::size_t cursor;     // chunks the view applied before
        std::size_t listed;     // chunks on the page after them
        std::function<void(ChunkPage&)> change;
        std::optional<ServiceError> refusal;
    };
    const auto keep = [](ChunkPage&) {};
    // Needs a sealed stream, because it dereferences the final digest. The new character just has
    // to differ from the one the cursor holds.
    const auto reseal = [](ChunkPage& p) { (*p.recording.final_sha256)[0] ^= 1; };
    const std::vector<Case> cases = {
        {"first page", false, 3, 0, 3, keep, std::nullopt},
        {"next page", false, 5, 2, 3, keep, std::nullopt},
        {"empty last page", false, 2, 2, 0, keep, std::nullopt},
        {"empty page saying more follow", false, 2, 2, 0, [](ChunkPage& p) { p.has_more = true; },
         kInvalidRemotePage},
        {"64 chunks", false, 70, 0, 64, keep, std::nullopt},
        {"65 chunks", false, 70, 0, 65, keep, kInvalidRemotePage},
        {"no inline bytes", false, 3, 0, 3, [](ChunkPage& p) { p.bytes.reset(); }, std::nullopt},
        {"one inline byte list short", false, 3, 0, 3, [](ChunkPage& p) { p.bytes->pop_back(); },
         kInvalidRemotePage},
        {"one inline byte list more", false, 3, 0, 3, [](ChunkPage& p) { p.bytes->emplace_back(); },
         kInvalidRemotePage},
        {"not viewable", false, 3, 0, 3, [](ChunkPage& p) { p.recording.can_view = false; },
         kInvalidRemotePage},
        {"another stream", false, 3, 0, 3, [](ChunkPage& p) { p.recording.stream_id[0] = 'f'; },
         kInvalidRemotePage},
        {"another epoch", false, 3, 0, 3, [](ChunkPage& p) { p.recording.epoch += 1; },
         kInvalidRemotePage},
        {"unsupported metadata", false, 3, 0, 3, [](ChunkPage& p) { p.recording.title = " "; },
         kUnsupportedRecordingMetadata},
        {"next cursor behind the cursor", false, 3, 2, 0, [](ChunkPage& p) { p.next_after = 1; },
         kInvalidRemotePage},
        {"next cursor past the committed count", false, 3, 0, 3,
         [](ChunkPage& p) { p.next_after = 4; }, kInvalidRemotePage},
        {"next cursor not the last listed", false, 3, 0, 3, [](ChunkPage& p) { p.next_after = 2; },
         kInvalidRemotePage},
        {"grown recording", false, 3, 0, 3,
         [](ChunkPage& p) {
             // Count, sequence and offset move together as one more 5-byte chunk would move them.
             // An open recording may grow between pages, so the page passes although it still ends
             // at ordinal 3 of now 4.
             p.recording.committed_ordinal += 1;
             p.recording.next_sequence += 1;
             p.recording.next_offset += 5;
         },
         std::nullopt},
        {"sealed", true, 3, 0, 3, keep, std::nullopt},
        {"sealed, final digest changed", true, 3, 0, 3, reseal, kInvalidRemotePage},
        {"sealed, clean flag changed", true, 3, 0, 3,
         [](ChunkPage& p) { p.recording.final_clean = false; }, kInvalidRemotePage},
        {"sealed, reopened", true, 3, 0, 3,
         [](ChunkPage& p) {
             // State, digest and flag change together so that the page describes a consistent open
             // recording. What is wrong is that the cursor already holds it as sealed.
             p.recording.state = "open";
             p.recording.final_sha256.reset();
             p.recording.final_clean.reset();
         },
         kInvalidRemotePage},
        {"sealed, grew", true, 3, 0, 3,
         [](ChunkPage& p) {
             // The same growth passes for an open recording; a sealed one has a fixed end.
             p.recording.committed_ordinal += 1;
             p.recording.next_sequence += 1;
             p.recording.next_offset += 5;
         },
         kInvalidRemotePage},
        {"sealed, end offset changed", true, 3, 0, 3,
         [](ChunkPage& p) { p.recording.next_offset += 1; }, kInvalidRemotePage},
        {"first chunk skips one", false, 4, 0, 3,
         [](ChunkPage& p) {
             // The page now lists 2, 3 and 4 for a cursor at 0. With next_after moved to 4 as
             // well, the skipped ordinal 1 is all that is left to refuse.
             for (auto& receipt : p.chunks)
                 receipt.ordinal += 1;
             p.next_after = 4;
         },
         kRemoteOrdinalSkipped},
        {"gap inside the page", false, 4, 0, 3,
         [](ChunkPage& p) {
             // Ordinals 1, 2, 4: the last one still agrees with next_after, so the refusal is
             // about the hole at 3.
             p.chunks[2].ordinal = 4;
             p.next_after = 4;
         },
         kRemoteOrdinalSkipped},
        {"repeated ordinal", false, 3, 0, 3, [](ChunkPage& p) { p.chunks[2].ordinal = 2; },
         kInvalidRemotePage},
        {"repeated ordinal at the end", false, 3, 0, 3,
         [](ChunkPage& p) {
             // Ordinals 1, 2, 2 with next_after equal to the last of them. In the row above
             // next_after stays 3 and disagrees with the last ordinal, which gives the other
             // error.
             p.chunks[2].ordinal = 2;
             p.next_after = 2;
         },
         kRemoteOrdinalSkipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stream s = stream_of(pieces(c.committed), c.sealed);
        RemoteViewCursor cursor = open_remote_view_cursor(s.recording, 1);
        // The position is set directly, without applying the chunks before it, as the page check
        // is what is under test.
        cursor.cursor = c.cursor;
        ChunkPage page = chunk_page_of(s, c.cursor, c.listed);
        c.change(page);
        const auto checked = check_remote_cursor_page(cursor, page);
        EXPECT_EQ(checked.ok(), !c.refusal);
        // The error is read after a real refusal; a wrong outcome has already been reported by the
        // line above.
        if (c.refusal && !checked.ok()) {
            EXPECT_EQ(checked.error(), *c.refusal);
        }
    }
}

// The page agrees with itself: it ends at 3 of 3 with nothing more to come. It is refused because
// the cursor was opened when 4 chunks were committed.
TEST(RemoteChunkPageCheck, CommittedCountNeverGoesBack) {
    const Stream held = stream_of(pieces(4), false);
    const Stream shrunk = stream_of(pieces(3), false);
    RemoteViewCursor cursor = open_remote_view_cursor(held.recording, 1);
    cursor.cursor = 3;
    ChunkPage page = chunk_page_of(shrunk, 3, 0);
    const auto checked = check_remote_cursor_page(cursor, page);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), kInvalidRemotePage);
}

}  // namespace
}  // namespace morvel
