// The records that carry a recording's stored bytes: a download job, one chunk with its
// bytes (also the chunk object that an upload writes), and one page of committed chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/recording.hpp"
#include "app/wire/resource_id.hpp"
#include "app/wire/upload.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order.
struct DownloadJob {
    ResourceId id;
    ResourceId recording_id;
    std::uint64_t through_ordinal = 0;
    std::uint64_t total_bytes = 0;
    std::string sha256;
    bool complete = false;
    std::optional<bool> clean;
    std::uint64_t expires_unix_seconds = 0;

    friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};

inline constexpr std::string_view kCleanCaptureLabel = "sealed clean capture";
inline constexpr std::string_view kInterruptedPrefixLabel = "sealed interrupted prefix";
inline constexpr std::string_view kCompletionUnknownLabel = "frozen prefix · completion unknown";

// What a download holds: a clean capture only when the extent is complete and reported clean,
// an interrupted prefix whenever it is reported not clean, else completion unknown.
std::string_view download_label(const DownloadJob& job);

// Fields in declared order, which is also the order in which an upload writes them.
struct Chunk {
    std::uint64_t sequence = 0;
    std::uint64_t offset = 0;
    std::uint64_t received_unix_micros = 0;
    std::string sha256;
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

// Fields in declared order: the inline bytes come first.
struct ChunkPage {
    std::optional<std::vector<std::vector<std::uint8_t>>> bytes;
    Recording recording;
    std::vector<UploadReceipt> chunks;
    std::uint64_t next_after = 0;
    bool has_more = false;

    friend bool operator==(const ChunkPage&, const ChunkPage&) = default;
};

WireRead<DownloadJob> decode_download_job(std::string_view body);
WireRead<Chunk> decode_chunk(std::string_view body);
WireRead<ChunkPage> decode_chunk_page(std::string_view body);

// Appends the chunk as one compact JSON object, keys in declared order, no white space:
// {"sequence":"7","offset":"4096","received_unix_micros":"1700000000000000","sha256":"…",
// "bytes":[13,10]}. The buffer is not cleared; when its capacity is short it grows once to
// the exact size. The request bounds are the transport's to apply.
void serialize_upload_chunk(const Chunk& chunk, std::string& out);
// The number of bytes that serialize_upload_chunk appends for the chunk.
std::size_t upload_chunk_json_size(const Chunk& chunk);
// A batch body {"first_ordinal":"<n>","chunks":[<chunk>,…]}, in one buffer reserved once at
// its exact size.
std::string serialize_upload_batch(std::uint64_t first_ordinal, std::span<const Chunk> chunks);

}  // namespace morvel
