/*
 * Fetches one page of chunks after a view's cursor and feeds it into that cursor. The whole page
 * is checked first; then its recording replaces the held one and the chunks are applied in order,
 * stopping at the first failure or on cancellation. The cursor is moved in and handed back beside
 * the outcome on each path, so a caller must take it from the result even after an error.
 */
#include "app/collaboration/remote_chunk_page.hpp"

#include <array>
#include <limits>
#include <string>
#include <utility>

#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_endpoints.hpp"

namespace morvel {
namespace {

// The rules of a page that do not look at its ordinals one by one.
bool page_fits_cursor(const RemoteViewCursor& cursor, const ChunkPage& page) {
    const Recording& held = cursor.recording;
    const Recording& now = page.recording;
    if (!recording_metadata_equals(now, held) || !now.can_view)
        return false;
    if (page.chunks.size() > kRemotePageMaxChunks)
        return false;
    if (page.bytes && page.bytes->size() != page.chunks.size())
        return false;
    if (page.next_after < cursor.cursor || page.next_after > now.committed_ordinal)
        return false;
    // With the cursor at 10, a page listing 11 to 13 must give a next_after of 13, and an empty
    // page must give 10.
    const std::uint64_t last = page.chunks.empty() ? cursor.cursor : page.chunks.back().ordinal;
    if (page.next_after != last)
        return false;
    // An empty page can't move the cursor, so a claim of more would only lead to the same request
    // again.
    if (page.chunks.empty() && page.has_more)
        return false;
    if (now.committed_ordinal < held.committed_ordinal)
        return false;
    if (held.state == "sealed" &&
        (now.state != "sealed" || now.committed_ordinal != held.committed_ordinal ||
         now.next_offset != held.next_offset || now.final_sha256 != held.final_sha256 ||
         now.final_clean != held.final_clean))
        return false;
    return true;
}

// The chunk of a receipt from the page's next inline byte list, or from its own request.
Result<Chunk, ServiceError> obtain_chunk(const ServiceCall& call, const RemoteViewCursor& cursor,
                                         const UploadReceipt& receipt, ChunkPage& page,
                                         std::size_t index) {
    if (page.bytes) {
        if (index >= page.bytes->size())
            return err(kMissingInlineChunk);
        // The bytes are moved out, so each index can be taken only once. The other fields are
        // copied from the receipt, which leaves the hash in apply_remote_chunk as the real test of
        // inline bytes.
        return Chunk{receipt.sequence, receipt.offset, receipt.received_unix_micros,
                     receipt.sha256, std::move((*page.bytes)[index])};
    }
    return fetch_chunk(call, {"v1", "recordings", cursor.recording.id, "chunks",
                              std::to_string(receipt.ordinal)});
}

}  // namespace

Result<void, ServiceError> check_remote_cursor_page(const RemoteViewCursor& cursor,
                                                    const ChunkPage& page) {
    if (auto valid = validate_recording_metadata(page.recording); !valid)
        return valid;
    if (!page_fits_cursor(cursor, page))
        return err(kInvalidRemotePage);
    std::uint64_t ordinal = cursor.cursor;
    for (const UploadReceipt& receipt : page.chunks) {
        // Tested before the increment, which would otherwise wrap to 0.
        if (ordinal == std::numeric_limits<std::uint64_t>::max())
            return err(kRemoteCursorExhausted);
        ordinal += 1;
        if (receipt.ordinal != ordinal)
            return err(kRemoteOrdinalSkipped);
    }
    return {};
}

RemoteCursorPageRead read_remote_cursor_page(const ServiceCall& call, RemoteViewCursor cursor) {
    const ServiceQuery query = {{"after", std::to_string(cursor.cursor)},
                                {"wait_ms", "1000"},
                                {"include_bytes", "true"}};
    auto fetched = fetch_chunk_page(call, cursor.recording.id, query);
    if (!fetched)
        return {std::move(cursor), err(std::move(fetched).error())};
    ChunkPage page = std::move(fetched).value();
    if (auto checked = check_remote_cursor_page(cursor, page); !checked)
        return {std::move(cursor), std::move(checked)};

    // The end check below compares the loaded range with this recording's committed end, so the
    // fresh one must be in place by then. It stays in the cursor even if a chunk fails.
    cursor.recording = std::move(page.recording);
    cursor.last_page_empty = page.chunks.empty();
    for (std::size_t i = 0; i < page.chunks.size(); ++i) {
        if (is_cancelled(*call.cancel))
            return {std::move(cursor), err(ServiceError::of(ServiceError::Kind::Cancelled))};
        const UploadReceipt& receipt = page.chunks[i];
        auto chunk = obtain_chunk(call, cursor, receipt, page, i);
        if (!chunk)
            return {std::move(cursor), err(std::move(chunk).error())};
        if (auto applied = apply_remote_chunk(cursor, receipt, std::move(chunk).value()); !applied)
            return {std::move(cursor), std::move(applied)};
    }
    // Reached only once every listed chunk is applied. It must be set before the end check, which
    // does nothing while more pages are due.
    cursor.has_more = page.has_more;
    auto ended = check_sealed_remote_end(cursor);
    return {std::move(cursor), std::move(ended)};
}

}  // namespace morvel
