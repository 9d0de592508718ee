// Reading the next page of an open remote view: the recording's committed chunks after the
// view's cursor, long-polled with their bytes inline, checked as a whole before any chunk is
// applied, then applied chunk by chunk to the view's record cache.
#pragma once

#include <cstddef>

#include "app/collaboration/remote_view_cursor.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/chunk.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kRemotePageMaxChunks = 64;

inline constexpr ServiceError kInvalidRemotePage =
    ServiceError::invalid("The service returned an invalid remote cursor page.");
inline constexpr ServiceError kRemoteOrdinalSkipped =
    ServiceError::invalid("The remote page skipped a committed upload ordinal.");
inline constexpr ServiceError kMissingInlineChunk = ServiceError::invalid("Missing inline chunk.");

// The cursor, changed as far as the page was applied, and how the read ended.
struct RemoteCursorPageRead {
    RemoteViewCursor cursor;
    Result<void, ServiceError> outcome;
};

// The checks of a page before anything of it is applied: the recording's metadata, the page
// against the cursor (same source, viewable, at most 64 chunks, one inline byte list per chunk
// when inline, a next cursor that fits, a committed count that never goes back, a sealed
// recording that stays as it was sealed), then the listed ordinals following the cursor one
// by one.
Result<void, ServiceError> check_remote_cursor_page(const RemoteViewCursor& cursor,
                                                    const ChunkPage& page);

// GET v1/recordings/{id}/chunks?after={cursor}&wait_ms=1000&include_bytes=true, then each
// listed chunk from the page's inline bytes, or from its own request when the page has none,
// applied in order, then the end check. The cursor comes back in every case: unchanged when
// the page was refused, with the chunks applied before a failure otherwise.
RemoteCursorPageRead read_remote_cursor_page(const ServiceCall& call, RemoteViewCursor cursor);

}  // namespace morvel
