/*
 * Turns checked chunks into a bounded queue of parsed records. apply_remote_chunk tests a chunk
 * before touching the cursor, then runs its bytes through the framer and hands each finished line
 * to push_remote_record, which makes room by evicting old rows. Position and digest move on only
 * after the lines are in, and the next chunk is checked against them. check_sealed_remote_end
 * compares the loaded range with the recording and closes a sealed view.
 */
#include "app/collaboration/remote_view_cursor.hpp"

#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "app/wire/decimal_coordinate.hpp"
#include "framing/remote_record_lines.hpp"
#include "support/counter.hpp"
#include "support/hex.hpp"

namespace morvel {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// What a record costs beside its texts, as for the monitors' retained records.
constexpr std::uint64_t kRemoteRecordOverhead = 448;

std::uint64_t remote_record_cost(const LogRecord& record) {
    return saturating_add(kRemoteRecordOverhead, log_record_text_bytes(record));
}

// The receipt continues the loaded stream and describes the chunk.
bool continues_stream(const RemoteViewCursor& cursor, const UploadReceipt& receipt,
                      const Chunk& chunk) {
    // The caller has already refused a cursor at the 64-bit maximum, so the addition can't wrap.
    if (receipt.ordinal != cursor.cursor + 1)
        return false;
    if (receipt.sequence == 0 || receipt.sequence != chunk.sequence)
        return false;
    if (receipt.offset != chunk.offset ||
        receipt.received_unix_micros != chunk.received_unix_micros ||
        receipt.sha256 != chunk.sha256)
        return false;
    // Before the first chunk there is no loaded position to continue from, so the recording's own
    // start takes its place.
    if (cursor.cursor == 0 && (receipt.sequence != cursor.recording.first_sequence ||
                               receipt.offset != cursor.recording.first_offset))
        return false;
    if (cursor.next_sequence && receipt.sequence != *cursor.next_sequence)
        return false;
    if (cursor.loaded_next_offset && receipt.offset != *cursor.loaded_next_offset)
        return false;
    return true;
}

// Removes the oldest row and its time.
void evict_oldest_row(RemoteViewCursor& cursor) {
    // Taken before the pop, which may release the record.
    const std::uint64_t cost = remote_record_cost(*cursor.rows.front());
    cursor.rows.pop_front();
    if (!cursor.row_times.empty())
        cursor.row_times.pop_front();
    cursor.cache_cost = cursor.cache_cost > cost ? cursor.cache_cost - cost : 0;
    cursor.evicted_rows = saturating_add(cursor.evicted_rows, 1);
}

}  // namespace

RemoteViewCursor open_remote_view_cursor(Recording recording, std::uint64_t generation) {
    RemoteViewCursor cursor;
    cursor.recording = std::move(recording);
    cursor.generation = generation;
    return cursor;
}

Result<void, ServiceError> apply_remote_chunk(RemoteViewCursor& cursor,
                                              const UploadReceipt& receipt, Chunk chunk) {
    const std::uint64_t length = chunk.bytes.size();
    if (cursor.sealed_verified || length == 0 || length > kRemoteChunkMaxBytes ||
        length != receipt.byte_length)
        return err(kRemoteRangeGap);
    if (cursor.cursor == kU64Max)
        return err(kRemoteCursorExhausted);
    if (!continues_stream(cursor, receipt, chunk))
        return err(kRemoteRangeGap);
    if (encode_hex_lower(sha256(chunk.bytes)) != receipt.sha256)
        return err(kRemoteIntegrityFailed);
    // Keeps the sequence + 1 below from wrapping to 0.
    if (receipt.sequence == kU64Max)
        return err(kRemoteSequenceExhausted);
    const auto end_offset = checked_add(receipt.offset, length);
    if (!end_offset)
        return err(kRemoteOffsetExhausted);
    if (receipt.sequence + 1 > kDecimalCoordinateMax || *end_offset > kDecimalCoordinateMax)
        return err(kRemoteCoordinatesOutOfRange);

    std::vector<std::string> lines;
    frame_remote_record_lines(cursor.framer, chunk.bytes, lines);
    cursor.current_chunk_time = receipt.received_unix_micros;
    for (std::string& line : lines) {
        if (auto pushed = push_remote_record(cursor, std::move(line)); !pushed)
            return pushed;
    }
    // Digest and position change together, after the last step that can fail, so the digest covers
    // exactly the chunks the cursor counts.
    cursor.digest.update(chunk.bytes);
    if (!cursor.loaded_first_offset)
        cursor.loaded_first_offset = receipt.offset;
    cursor.loaded_next_offset = *end_offset;
    cursor.next_sequence = receipt.sequence + 1;
    cursor.cursor += 1;
    return {};
}

Result<void, ServiceError> push_remote_record(RemoteViewCursor& cursor, std::string line) {
    if (cursor.next_row_id == kU64Max)
        return err(kRemoteRowIdsExhausted);
    auto record = std::make_shared<const LogRecord>(
        build_log_record(cursor.next_row_id, line));
    const std::uint64_t cost = remote_record_cost(*record);
    // Such a record would not fit even in an empty queue, so it is refused before any row is
    // evicted for it.
    if (cost > kRemoteViewMaxCost)
        return err(kRemoteRecordTooLarge);
    // A record with 100 bytes of text costs 548. With cache_cost at 8388400 the sum is 8388948,
    // over the bound of 8388608, so the oldest row goes; if that row cost 600, the new sum is
    // 8388348 and the record fits. At 10000 rows one is evicted whatever its cost.
    while (!cursor.rows.empty() && (cursor.rows.size() >= kRemoteViewMaxRows ||
                                    saturating_add(cursor.cache_cost, cost) > kRemoteViewMaxCost))
        evict_oldest_row(cursor);
    cursor.cache_cost = saturating_add(cursor.cache_cost, cost);
    cursor.row_times.push_back(cursor.current_chunk_time);
    cursor.rows.push_back(std::move(record));
    // Ids keep counting up and are not reused after an eviction.
    cursor.next_row_id += 1;
    return {};
}

Result<void, ServiceError> check_sealed_remote_end(RemoteViewCursor& cursor) {
    const Recording& recording = cursor.recording;
    if (cursor.has_more || cursor.cursor != recording.committed_ordinal)
        return {};
    // With no chunk loaded the recording's start stands in for the end, so an empty recording
    // passes.
    const std::uint64_t end_offset = cursor.loaded_next_offset.value_or(recording.first_offset);
    const std::uint64_t end_sequence = cursor.next_sequence.value_or(recording.first_sequence);
    if (end_offset != recording.next_offset || end_sequence != recording.next_sequence)
        return err(kRemoteRangeMismatch);
    if (recording.state != "sealed" || cursor.sealed_verified)
        return {};
    if (!recording.final_sha256 ||
        *recording.final_sha256 != encode_hex_lower(cursor.digest.digest()))
        return err(kRemoteSealedDigestMismatch);
    // No further chunk will finish this line, so it is pushed as it is, with the time of the last
    // applied chunk. If the push fails, sealed_verified stays false.
    if (auto last_line = take_pending_text(cursor.framer)) {
        if (auto pushed = push_remote_record(cursor, std::move(*last_line)); !pushed)
            return pushed;
    }
    cursor.sealed_verified = true;
    return {};
}

RemoteViewSnapshot clone_remote_view_snapshot(const RemoteViewCursor& cursor) {
    // The cast copies only the base part, leaving the framer, the digest and the other reader
    // fields behind.
    return static_cast<const RemoteViewSnapshot&>(cursor);
}

}  // namespace morvel
