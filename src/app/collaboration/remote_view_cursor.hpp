// The state of one open remote recording view between pages, and its record cache.
//
// A view reads a recording's committed chunks in ordinal order. Each chunk is checked against
// its receipt and against what was loaded before, hashed into a running digest of the whole
// stream, cut into lines and kept as parsed records in a queue bounded by row count and by
// cost (oldest rows evicted first). At the committed end of a sealed recording the loaded
// range and the digest are checked against the recording, and then no further chunk is
// accepted. A cursor is owned by one party at a time; its records are immutable and shared,
// so a snapshot of it can be handed around while the cursor keeps growing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/collaboration/service_error.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/upload.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"
#include "framing/line_framer.hpp"
#include "support/result.hpp"
#include "support/sha256.hpp"

namespace morvel {

inline constexpr std::size_t kRemoteChunkMaxBytes = 4096;
inline constexpr std::size_t kRemoteViewMaxRows = 10000;
inline constexpr std::uint64_t kRemoteViewMaxCost = 8388608;

inline constexpr ServiceError kRemoteRangeGap =
    ServiceError::invalid("The remote stream contains an invalid range or sequence gap.");
inline constexpr ServiceError kRemoteCursorExhausted =
    ServiceError::invalid("Remote cursor exhausted.");
inline constexpr ServiceError kRemoteIntegrityFailed =
    ServiceError::invalid("Remote raw bytes failed integrity validation.");
inline constexpr ServiceError kRemoteSequenceExhausted =
    ServiceError::invalid("Remote sequence exhausted.");
inline constexpr ServiceError kRemoteOffsetExhausted =
    ServiceError::invalid("Remote byte offset exhausted.");
inline constexpr ServiceError kRemoteCoordinatesOutOfRange =
    ServiceError::invalid("Remote coordinates exceed the supported range.");
inline constexpr ServiceError kRemoteRowIdsExhausted =
    ServiceError::invalid("Native remote row identifiers exhausted.");
inline constexpr ServiceError kRemoteRecordTooLarge =
    ServiceError::invalid("A parsed remote record exceeds the display cache limit.");
inline constexpr ServiceError kRemoteRangeMismatch =
    ServiceError::invalid("The remote committed byte range does not match its cursor.");
inline constexpr ServiceError kRemoteSealedDigestMismatch =
    ServiceError::invalid("The sealed remote prefix failed SHA-256 validation.");

// Loaded records, oldest first.
using RemoteRows = RecordHandles;

// The shareable part of a view: what the screens and other readers see. The rows are shared
// records, so a copy of this shares them.
struct RemoteViewSnapshot {
    // Byte offset of the first applied chunk, set once, and the offset just after the last.
    std::optional<std::uint64_t> loaded_first_offset;
    std::optional<std::uint64_t> loaded_next_offset;
    // The recording as last accepted.
    Recording recording;
    RemoteRows rows;
    // For each row, the receive time of the chunk in which its line ended.
    std::deque<std::uint64_t> row_times;
    // The remote view generation the view was opened under.
    std::uint64_t generation = 0;
    // Ordinal of the last applied chunk; ordinals start at 1.
    std::uint64_t cursor = 0;
    // Rows dropped from the front, saturating.
    std::uint64_t evicted_rows = 0;
    bool has_more = true;
    bool last_page_empty = false;
    // The sealed end was verified: the view is complete and takes no further chunk.
    bool sealed_verified = false;
};

// The whole state of a view between pages: the shareable part and what only the reader needs.
struct RemoteViewCursor : RemoteViewSnapshot {
    // The sequence the next chunk must carry, once a chunk was applied.
    std::optional<std::uint64_t> next_sequence;
    // The unfinished last line.
    LineFramer framer;
    std::uint64_t next_row_id = 0;
    // Receive time of the chunk being applied.
    std::uint64_t current_chunk_time = 0;
    // Sum of the costs of `rows`.
    std::uint64_t cache_cost = 0;
    // Over every applied chunk's bytes, in order.
    Sha256 digest;
};

// A cursor for a view that opens `recording` under `generation`, nothing loaded yet.
RemoteViewCursor open_remote_view_cursor(Recording recording, std::uint64_t generation);

// Checks one chunk against its receipt, the recording and what was loaded (any failure there
// leaves the cursor as it was), then frames its lines into records, adds its bytes to the
// running digest and moves the cursor past it. A failure while pushing a line keeps the rows
// pushed before it and what the framer consumed, and does not move the cursor.
Result<void, ServiceError> apply_remote_chunk(RemoteViewCursor& cursor,
                                              const UploadReceipt& receipt, Chunk chunk);

// Parses one line into a record with the next row id, stamped with the current chunk's time,
// evicting the oldest rows while the queue is full or the cost would pass its bound.
Result<void, ServiceError> push_remote_record(RemoteViewCursor& cursor, std::string line);

// At the committed end (no more pages and every committed chunk applied): the loaded range must
// end where the recording does; for a sealed recording the digest of the loaded bytes must be
// its final digest, after which the unfinished last line becomes a row and the view is
// verified. Before the committed end, and for an open recording past the range check, success.
Result<void, ServiceError> check_sealed_remote_end(RemoteViewCursor& cursor);

RemoteViewSnapshot clone_remote_view_snapshot(const RemoteViewCursor& cursor);

}  // namespace morvel
