/*
 * Drives a remote view's cursor by hand through its life: opened from a recording, fed receipts
 * with their chunks, checked at the end and copied into a snapshot. A chunk is checked first, then
 * split into lines that become rows, and the position moves on last, so the tests compare the
 * state before and after a refusal. The end check does its work once has_more is cleared and the
 * committed count is reached, and a verified sealed end closes the cursor. Other tests push rows
 * directly to reach the cache limits, and the last one covers the reset of the surrounding view
 * state.
 */
#include "app/collaboration/remote_view_cursor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/remote_stream_fixture.hpp"

namespace morvel {
namespace {

using remote_fixture::bytes_of;
using remote_fixture::hex_sha;
using remote_fixture::Stream;
using remote_fixture::stream_of;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The largest signed 64-bit value. Sequences and offsets are unsigned here but must stay within
// it, so the cases test this limit apart from the wrap at kMax.
constexpr std::uint64_t kSignedMax = 9223372036854775807ULL;

// Applies every chunk, then the end check with has_more false.
Result<void, ServiceError> load_all(RemoteViewCursor& cursor, const Stream& s) {
    for (std::size_t i = 0; i < s.chunks.size(); ++i) {
        // Stops at the first refused chunk, with has_more untouched and the end check not run.
        if (auto applied = apply_remote_chunk(cursor, s.receipts[i], s.chunks[i]); !applied)
            return applied;
    }
    // An opened cursor starts with has_more set, and the end check does nothing until it is
    // cleared.
    cursor.has_more = false;
    return check_sealed_remote_end(cursor);
}

// Copies the text out of the shared rows, so a whole view can be compared with a plain list of
// strings.
std::vector<std::string> raw_rows(const RemoteRows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.emplace_back(row->raw());
    return out;
}

// What a refused chunk must leave as it was.
struct Position {
    std::uint64_t cursor;
    // Empty until the first chunk is applied, so a refused first chunk must leave them empty, not
    // zero.
    std::optional<std::uint64_t> first, next, sequence;
    std::size_t rows;
    // The digest of the bytes taken so far, which shows whether a refused chunk was hashed into
    // the running state.
    Sha256Digest digest;
    // Whether the framer holds an unfinished line, that is, bytes still waiting for their line
    // feed.
    bool pending;

    // Reads values out of the cursor and keeps no reference to it, so a later change of the cursor
    // cannot alter the saved position.
    explicit Position(const RemoteViewCursor& c)
        : cursor(c.cursor),
          first(c.loaded_first_offset),
          next(c.loaded_next_offset),
          sequence(c.next_sequence),
          rows(c.rows.size()),
          digest(c.digest.digest()),
          pending(c.framer.has_pending()) {}
    friend bool operator==(const Position&, const Position&) = default;
};

// Alters one chunk, its receipt or the cursor just before the chunk is applied. A refused chunk
// must leave the position as it was; an accepted one must move it by exactly that chunk.
TEST(RemoteViewCursor, ChunkChecks) {
    struct Case {
        const char* what;
        // Changes the cursor (after the first chunk was applied when `second`), the receipt and
        // the chunk of the chunk being applied.
        std::function<void(RemoteViewCursor&, UploadReceipt&, Chunk&)> change;
        // Applies the stream's first chunk beforehand. Gaps and exhausted counters need this,
        // since a new view has no next sequence or offset to compare with.
        bool second;
        std::optional<ServiceError> refusal;
    };
    // Makes digest and length fit the new bytes again, so that size is the one thing left to
    // judge. Without it the 4,096 byte chunk would be refused for its length.
    const auto resign = [](UploadReceipt& r, Chunk& c) {
        c.sha256 = r.sha256 = hex_sha(c.bytes);
        r.byte_length = static_cast<std::uint32_t>(c.bytes.size());
    };
    const std::vector<Case> cases = {
        {"first chunk", [](auto&, auto&, auto&) {}, false, std::nullopt},
        {"second chunk", [](auto&, auto&, auto&) {}, true, std::nullopt},
        {"4,096 bytes",
         [&](auto&, auto& r, auto& c) {
             c.bytes.assign(4096, 'x');
             resign(r, c);
         },
         false, std::nullopt},
        {"4,097 bytes",
         [&](auto&, auto& r, auto& c) {
             // One byte over the largest accepted chunk, with a matching digest and length.
             c.bytes.assign(4097, 'x');
             resign(r, c);
         },
         false, kRemoteRangeGap},
        {"no bytes",
         [&](auto&, auto& r, auto& c) {
             c.bytes.clear();
             resign(r, c);
         },
         false, kRemoteRangeGap},
        {"length not the receipt's", [](auto&, auto& r, auto&) { r.byte_length += 1; }, false,
         kRemoteRangeGap},
        {"ordinal 2 on a new view", [](auto&, auto& r, auto&) { r.ordinal = 2; }, false,
         kRemoteRangeGap},
        {"repeated ordinal", [](auto&, auto& r, auto&) { r.ordinal = 1; }, true, kRemoteRangeGap},
        {"not the first sequence", [](auto&, auto& r, auto& c) { r.sequence = c.sequence = 6; },
         false, kRemoteRangeGap},
        {"not the first offset", [](auto&, auto& r, auto& c) { r.offset = c.offset = 101; }, false,
         kRemoteRangeGap},
        {"sequence 0",
         [](auto& v, auto& r, auto& c) {
             // The recording's first sequence becomes 0 too, so the chunk does start where the
             // view expects it. The refusal is for the zero itself.
             v.recording.first_sequence = r.sequence = c.sequence = 0;
         },
         false, kRemoteRangeGap},
        {"chunk sequence differs", [](auto&, auto&, auto& c) { c.sequence += 1; }, false,
         kRemoteRangeGap},
        {"chunk offset differs", [](auto&, auto&, auto& c) { c.offset += 1; }, false,
         kRemoteRangeGap},
        {"chunk time differs", [](auto&, auto&, auto& c) { c.received_unix_micros += 1; }, false,
         kRemoteRangeGap},
        {"chunk digest text differs", [](auto&, auto&, auto& c) { c.sha256[0] ^= 1; }, false,
         kRemoteRangeGap},
        {"sequence gap", [](auto&, auto& r, auto& c) { r.sequence = c.sequence += 1; }, true,
         kRemoteRangeGap},
        {"offset gap", [](auto&, auto& r, auto& c) { r.offset = c.offset += 1; }, true,
         kRemoteRangeGap},
        {"flipped byte", [](auto&, auto&, auto& c) { c.bytes[0] ^= 1; }, false,
         kRemoteIntegrityFailed},
        {"after the verified end", [](auto& v, auto&, auto&) { v.sealed_verified = true; }, false,
         kRemoteRangeGap},
        {"cursor exhausted", [](auto& v, auto&, auto&) { v.cursor = kMax; }, false,
         kRemoteCursorExhausted},
        {"sequence exhausted",
         [](auto& v, auto& r, auto& c) { v.next_sequence = r.sequence = c.sequence = kMax; }, true,
         kRemoteSequenceExhausted},
        {"offset exhausted",
         [](auto& v, auto& r, auto& c) { v.loaded_next_offset = r.offset = c.offset = kMax - 2; },
         true, kRemoteOffsetExhausted},
        {"next sequence beyond the range",
         [](auto& v, auto& r, auto& c) { v.next_sequence = r.sequence = c.sequence = kSignedMax; },
         true, kRemoteCoordinatesOutOfRange},
        {"last sequence in range",
         [](auto& v, auto& r, auto& c) {
             // The following sequence is then kSignedMax, the last value allowed. Starting one
             // higher, as in the row above, would make it 2^63.
             v.next_sequence = r.sequence = c.sequence = kSignedMax - 1;
         },
         true, std::nullopt},
        {"end offset beyond the range",
         [](auto& v, auto& r, auto& c) {
             // The second chunk has 8 bytes and would end at kSignedMax + 6, which fits an
             // unsigned counter but not the signed range. Starting at kMax - 2 the same 8 bytes
             // wrap, hence the separate offset exhausted error.
             v.loaded_next_offset = r.offset = c.offset = kSignedMax - 2;
         },
         true, kRemoteCoordinatesOutOfRange},
    };
    // The first chunk ends inside the line "two", so cases on the second chunk start with a line
    // pending in the framer.
    const Stream s = stream_of({"one\ntw", "o\nthree\n"}, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteViewCursor cursor = open_remote_view_cursor(s.recording, 7);
        std::size_t index = 0;
        if (c.second) {
            ASSERT_TRUE(apply_remote_chunk(cursor, s.receipts[0], s.chunks[0]).ok());
            index = 1;
        }
        // Copies, because the change edits them and the stream is shared by all cases.
        UploadReceipt receipt = s.receipts[index];
        Chunk chunk = s.chunks[index];
        c.change(cursor, receipt, chunk);
        // Taken after the change, so fields the case set on purpose, such as an exhausted counter,
        // belong to the state that must survive.
        const Position before(cursor);
        const auto applied = apply_remote_chunk(cursor, receipt, chunk);
        if (c.refusal) {
            ASSERT_FALSE(applied.ok());
            EXPECT_EQ(applied.error(), *c.refusal);
            EXPECT_EQ(Position(cursor), before);
        } else {
            ASSERT_TRUE(applied.ok()) << format_service_error(applied.error());
            // The counters follow the altered receipt, not the stream: for the last sequence in
            // range, next_sequence must come out as kSignedMax.
            EXPECT_EQ(cursor.cursor, before.cursor + 1);
            EXPECT_EQ(cursor.next_sequence, receipt.sequence + 1);
            EXPECT_EQ(cursor.loaded_next_offset, receipt.offset + chunk.bytes.size());
        }
    }
}

TEST(RemoteViewCursor, LinesBecomeRowsWhenTheirLineFeedArrives) {
    // The second line spans three chunks and ends in the fourth.
    const std::string long_line(5000, 'L');
    // The 5000 letters are cut after 4096, the chunk limit, which leaves 904 and the line feed for
    // the next chunk.
    const Stream s = stream_of(
        {"first\nsec", long_line.substr(0, 4096), long_line.substr(4096) + "\n", "tail"}, false);
    RemoteViewCursor cursor = open_remote_view_cursor(s.recording, 3);
    ASSERT_TRUE(load_all(cursor, s).ok());
    EXPECT_EQ(raw_rows(cursor.rows), (std::vector<std::string>{"first", "sec" + long_line}));
    // A row takes the time of the chunk that brought its line feed. The long line began at 1000,
    // but its line feed is in the chunk of index 2, received at 1000 + 10 * 2 = 1020.
    EXPECT_EQ(cursor.row_times, (std::deque<std::uint64_t>{1000, 1020}));
    EXPECT_EQ(cursor.rows[0]->id, 0u);
    EXPECT_EQ(cursor.rows[1]->id, 1u);
    EXPECT_EQ(cursor.cursor, 4u);
    EXPECT_EQ(cursor.loaded_first_offset, 100u);
    // The end offset is counted in bytes of the stream, line feeds and the unfinished "tail"
    // included, so it runs ahead of what the rows show.
    EXPECT_EQ(cursor.loaded_next_offset, s.recording.next_offset);
    // An open recording at its end: range checked, no digest, the unfinished line kept.
    EXPECT_FALSE(cursor.sealed_verified);
    EXPECT_TRUE(cursor.framer.has_pending());
}

// Loads whole recordings and looks at the end check's verdict. A last line without a line feed
// becomes a row once the sealed end is verified; after a refusal, or on an open recording, it
// stays out of the rows.
TEST(RemoteViewCursor, SealedEnd) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool sealed;
        std::function<void(Recording&)> change;
        std::optional<ServiceError> refusal;
        std::vector<std::string> rows;
        // Expected value of sealed_verified. An open recording can pass the check and still be
        // unverified, so success alone does not tell the two apart.
        bool verified;
    };
    const auto keep = [](Recording&) {};
    const std::vector<Case> cases = {
        {"final line feed", {"a\nb", "b\n"}, true, keep, std::nullopt, {"a", "bb"}, true},
        {"no final line feed", {"a\nb", "b"}, true, keep, std::nullopt, {"a", "bb"}, true},
        {"nothing committed", {}, true, keep, std::nullopt, {}, true},
        {"wrong final digest",
         {"a\nb"},
         true,
         [](Recording& r) { (*r.final_sha256)[0] = (*r.final_sha256)[0] == 'a' ? 'b' : 'a'; },
         kRemoteSealedDigestMismatch,
         {"a"},
         false},
        {"no final digest",
         {"a\nb"},
         true,
         [](Recording& r) { r.final_sha256.reset(); },
         kRemoteSealedDigestMismatch,
         {"a"},
         false},
        {"end offset differs",
         {"a\nb"},
         true,
         [](Recording& r) { r.next_offset += 1; },
         kRemoteRangeMismatch,
         {"a"},
         false},
        {"next sequence differs",
         {"a\nb"},
         true,
         [](Recording& r) { r.next_sequence += 1; },
         kRemoteRangeMismatch,
         {"a"},
         false},
        {"empty, offset differs",
         {},
         true,
         [](Recording& r) { r.next_offset += 1; },
         kRemoteRangeMismatch,
         {},
         false},
        {"open at its end", {"a\nb"}, false, keep, std::nullopt, {"a"}, false},
        {"open, end offset differs",
         {"a\nb"},
         false,
         [](Recording& r) { r.next_offset += 1; },
         kRemoteRangeMismatch,
         {"a"},
         false},
        // Not at the committed end yet: nothing is checked.
        {"committed end ahead",
         {"a\nb"},
         true,
         [](Recording& r) {
             r.committed_ordinal += 1;
             // The digest is replaced as well, so a check made too early would show up as a
             // refusal.
             r.final_sha256 = std::string(64, '0');
         },
         std::nullopt,
         {"a"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s = stream_of(c.pieces, c.sealed);
        // Must come before the cursor is opened, because the cursor's own recording is what the
        // end check compares against.
        c.change(s.recording);
        RemoteViewCursor cursor = open_remote_view_cursor(s.recording, 1);
        const auto ended = load_all(cursor, s);
        EXPECT_EQ(ended.ok(), !c.refusal);
        if (c.refusal && !ended.ok()) {
            EXPECT_EQ(ended.error(), *c.refusal);
        }
        // Compared after refusals too: rows completed before the failed end check stay in the
        // view.
        EXPECT_EQ(raw_rows(cursor.rows), c.rows);
        EXPECT_EQ(cursor.sealed_verified, c.verified);
        // Empty rows are left out because back() needs an element, and with no pieces the
        // subtraction would wrap.
        if (c.verified && !c.rows.empty()) {
            // The last row carries the last chunk's time, also when the sealed end and not a line
            // feed completed it. For two pieces that is 1010.
            EXPECT_EQ(cursor.row_times.back(), 1000 + 10 * (c.pieces.size() - 1));
        }
    }
}

TEST(RemoteViewCursor, MorePagesOrAVerifiedEndStopTheEndCheck) {
    const Stream s = stream_of({"x\ny"}, true);
    RemoteViewCursor cursor = open_remote_view_cursor(s.recording, 1);
    ASSERT_TRUE(apply_remote_chunk(cursor, s.receipts[0], s.chunks[0]).ok());
    ASSERT_TRUE(check_sealed_remote_end(cursor).ok());  // has_more is still set
    EXPECT_FALSE(cursor.sealed_verified);
    cursor.has_more = false;
    // With has_more cleared the digest is verified and the pending "y" becomes a row.
    ASSERT_TRUE(check_sealed_remote_end(cursor).ok());
    ASSERT_TRUE(cursor.sealed_verified);
    // Checking again succeeds without doing anything; a second run must not add "y" twice.
    ASSERT_TRUE(check_sealed_remote_end(cursor).ok());
    EXPECT_EQ(raw_rows(cursor.rows), (std::vector<std::string>{"x", "y"}));

    // The verified view takes nothing more, even a chunk that would continue it.
    Stream longer = stream_of({"x\ny", "z\n"}, false);
    // Ordinal 2, sequence 6 and offset 103 would follow on correctly, so the refusal comes from
    // the verified end alone.
    const auto refused = apply_remote_chunk(cursor, longer.receipts[1], longer.chunks[1]);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kRemoteRangeGap);
}

TEST(RemoteViewCursor, EvictionByRowCount) {
    RemoteViewCursor cursor;
    for (std::size_t i = 0; i < kRemoteViewMaxRows; ++i) {
        // Normally set while a chunk is applied; pushing directly, the test sets it so that every
        // row gets its own time.
        cursor.current_chunk_time = i;
        ASSERT_TRUE(push_remote_record(cursor, "line " + std::to_string(i)).ok());
    }
    EXPECT_EQ(cursor.rows.size(), kRemoteViewMaxRows);
    EXPECT_EQ(cursor.evicted_rows, 0u);
    cursor.current_chunk_time = 99999;
    ASSERT_TRUE(push_remote_record(cursor, "one more").ok());
    EXPECT_EQ(cursor.rows.size(), kRemoteViewMaxRows);
    // Rows and times are parallel queues, so an eviction has to drop the front of both.
    EXPECT_EQ(cursor.row_times.size(), kRemoteViewMaxRows);
    EXPECT_EQ(cursor.evicted_rows, 1u);
    EXPECT_EQ(cursor.rows.front()->raw(), "line 1");
    EXPECT_EQ(cursor.row_times.front(), 1u);
    EXPECT_EQ(cursor.rows.back()->raw(), "one more");
    // Ids count on from 0 and do not shift when the front row goes: after kRemoteViewMaxRows
    // pushes with ids from 0, the next id is kRemoteViewMaxRows.
    EXPECT_EQ(cursor.rows.back()->id, kRemoteViewMaxRows);
    EXPECT_EQ(cursor.row_times.back(), 99999u);
}

TEST(RemoteViewCursor, EvictionByCost) {
    // A plain line of n bytes costs 448, plus 7 for the timestamp "unknown", plus n for the
    // raw text and n for the message (the whole line).
    const std::size_t n = 60000;
    // 448 + 7 + 120000 = 120455 for each row.
    const std::uint64_t row_cost = 448 + 7 + 2 * n;
    // Rounded down, so this many rows fit and one more does not: 69 rows cost 8311395, and a 70th
    // would bring 8431850.
    const std::uint64_t fitting = kRemoteViewMaxCost / row_cost;  // 69
    RemoteViewCursor cursor;
    for (std::uint64_t i = 0; i < fitting; ++i)
        ASSERT_TRUE(push_remote_record(cursor, std::string(n, 'a' + i % 26)).ok());
    EXPECT_EQ(cursor.evicted_rows, 0u);
    EXPECT_EQ(cursor.cache_cost, fitting * row_cost);
    // Costs the same as the others, so dropping one old row makes enough room and the total ends
    // where it was.
    ASSERT_TRUE(push_remote_record(cursor, std::string(n, '#')).ok());
    EXPECT_EQ(cursor.rows.size(), fitting);
    EXPECT_EQ(cursor.evicted_rows, 1u);
    EXPECT_EQ(cursor.cache_cost, fitting * row_cost);
    // The first row was all 'a' and the second all 'b', so a leading 'b' shows that the oldest row
    // was the one to go.
    EXPECT_EQ(cursor.rows.front()->raw()[0], 'b');

    // A record dearer than the whole cache is refused and evicts nothing.
    const auto refused = push_remote_record(cursor, std::string(kRemoteViewMaxCost / 2, 'x'));
    // Its raw text and message alone add up to the whole limit, and the fixed 455 takes it over,
    // so no eviction could make room.
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kRemoteRecordTooLarge);
    EXPECT_EQ(cursor.rows.size(), fitting);
    // The refused record used up no id: 69 rows and the one after them took ids 0 to 69.
    EXPECT_EQ(cursor.next_row_id, fitting + 1);
}

TEST(RemoteViewCursor, AFailedPushKeepsEarlierRowsAndTheCursor) {
    const Stream s = stream_of({"a\nb\nc\n"}, false);
    RemoteViewCursor cursor = open_remote_view_cursor(s.recording, 1);
    // Leaves one usable id. "a" takes kMax - 1, then "b" finds the counter at kMax and is refused.
    cursor.next_row_id = kMax - 1;
    const auto applied = apply_remote_chunk(cursor, s.receipts[0], s.chunks[0]);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), kRemoteRowIdsExhausted);
    EXPECT_EQ(raw_rows(cursor.rows), (std::vector<std::string>{"a"}));
    // The position moves after all rows are pushed, so a chunk that fails halfway counts as not
    // applied even though "a" stays visible.
    EXPECT_EQ(cursor.cursor, 0u);
    EXPECT_FALSE(cursor.loaded_next_offset);
    EXPECT_FALSE(cursor.next_sequence);
    // Equal to the digest of no input, so the failed chunk was not hashed in.
    EXPECT_EQ(cursor.digest.digest(), Sha256().digest());
    EXPECT_FALSE(cursor.framer.has_pending());
}

TEST(RemoteViewCursor, SnapshotSharesRows) {
    const Stream s = stream_of({"a\nb\n"}, false);
    RemoteViewCursor cursor = open_remote_view_cursor(s.recording, 9);
    ASSERT_TRUE(apply_remote_chunk(cursor, s.receipts[0], s.chunks[0]).ok());
    const RemoteViewSnapshot snapshot = clone_remote_view_snapshot(cursor);
    ASSERT_EQ(snapshot.rows.size(), 2u);
    EXPECT_EQ(snapshot.rows[0].get(), cursor.rows[0].get());
    // One owner is the cursor and the other the snapshot; the records themselves are not copied.
    EXPECT_EQ(snapshot.rows[0].use_count(), 2);
    EXPECT_EQ(snapshot.row_times, cursor.row_times);
    EXPECT_EQ(snapshot.recording, cursor.recording);
    // 9 is the generation given at opening, and the loaded range runs from 100 to 104, as "a\nb\n"
    // has 4 bytes.
    EXPECT_EQ((std::tuple{snapshot.generation, snapshot.cursor, snapshot.has_more,
                          snapshot.loaded_first_offset, snapshot.loaded_next_offset}),
              (std::tuple{9u, 1u, true, std::optional<std::uint64_t>(100),
                          std::optional<std::uint64_t>(104)}));
    // The cursor evicting its rows leaves the snapshot's records alive.
    cursor.rows.clear();
    EXPECT_EQ(snapshot.rows[1]->raw(), "b");
}

// Sets fields inside and outside the remote view group, resets, and expects the account message
// and the sign-in flag to survive.
TEST(CollaborationViewStateReset, ClearsTheRemoteViewGroupOnly) {
    CollaborationViewState state;
    state.account_message = "kept";
    state.awaiting_sign_in_outcome = true;
    state.view_state_serial = 4;
    state.export_focus_return = 17;
    state.download_review_target =
        DownloadReviewTarget{"0123456789abcdef0123456789abcdef", "stream", std::nullopt, 4};
    state.loaded_search_text = "boot";
    state.loaded_search_levels = LogLevelSet{1};
    state.whole_recording_search_query = "panic";
    // Held here as well, so the use count can show whether the state let go of its share.
    auto record = std::make_shared<const LogRecord>(build_log_record(1, "x"));
    state.inspected_record = InspectedRecord{nullptr, record};
    state.export_details_open = state.collaboration_panel_open = true;
    state.last_read_request_at = platform::MonotonicTime{};
    state.top_visible_record = 12;
    state.applied_presenter_anchor = 13;

    reset_collaboration_view_state(state);
    EXPECT_EQ(record.use_count(), 1);
    EXPECT_EQ(state.account_message, "kept");
    EXPECT_TRUE(state.awaiting_sign_in_outcome);
    EXPECT_FALSE(state.view_state_serial || state.download_review_target ||
                 state.whole_recording_search_query || state.inspected_record ||
                 state.frozen_export_selection || state.last_read_request_at ||
                 state.top_visible_record || state.applied_presenter_anchor);
    // The reset value is the named constant, so code that restores focus must compare with
    // kNoWidget.
    EXPECT_EQ(state.export_focus_return, kNoWidget);
    EXPECT_EQ(state.loaded_search_text, "");
    // The set goes from bit 0 alone to the low six bits, so a reset widens the level filter and
    // does not empty it.
    EXPECT_EQ(state.loaded_search_levels.bits, 63);
    EXPECT_FALSE(state.export_details_open || state.collaboration_panel_open);
}

}  // namespace
}  // namespace morvel
