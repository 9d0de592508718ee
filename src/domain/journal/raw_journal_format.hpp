// The raw capture journal (.mvlraw): an append-only file of checksummed frames holding the
// bytes a device sent, in the order they arrived.
//
// Byte order is little-endian throughout; every checksum is CRC-32C.
//
//   header (52 bytes)
//     0  8  magic "MVLRAW01"
//     8 16  recording id (random, not all zero)
//    24 16  stream id (random, not all zero)
//    40  8  epoch (0 for a new journal; a recovery copy repeats its source's)
//    48  4  CRC-32C of bytes 0..47
//   frames, back to back, nothing after the last:
//     0  4  payload length L, 25..4121
//     4  4  CRC-32C of the 4 length bytes followed by the payload
//     8  L  payload
//   payload:
//     0  1  kind: 1 raw block, 2 checkpoint, 3 final marker
//     1  8  sequence     (raw block: 1, 2, …; others: the last block's sequence, 0 before any)
//     9  8  raw offset   (raw block: bytes in all earlier blocks; others: bytes so far)
//    17  8  receive time (raw block: microseconds since 1970, 0 before it; others: 0)
//    25     data: raw block 1..4096 received bytes; checkpoint the running checksum (4 bytes);
//           final marker the running checksum then a status byte (1 clean stop, 0 interrupted)
//
// Running checksum R: 0 before any raw block; after each raw block frame it becomes the
// CRC-32C of the previous R (4 bytes) followed by that frame's whole payload. Checkpoints and
// the final marker record R without changing it.
//
// A writer puts the header, a checkpoint at (0, 0), then per received chunk one raw block and
// one checkpoint at the new position, and at the end one final marker. Checkpoints between
// blocks are optional for readers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/byte_order.hpp"
#include "support/sha256.hpp"

namespace morvel {

inline constexpr std::size_t kJournalHeaderBytes = 52;
inline constexpr std::size_t kJournalFrameOverhead = 8;
inline constexpr std::size_t kJournalPayloadHead = 25;
inline constexpr std::size_t kJournalCheckpointPayload = 29;
inline constexpr std::size_t kJournalFinalMarkerPayload = 30;
inline constexpr std::size_t kJournalMaxBlockData = 4096;
inline constexpr std::uint32_t kJournalMinPayload = 25;
inline constexpr std::uint32_t kJournalMaxPayload = 4121;
inline constexpr std::uint64_t kJournalCheckpointFrame = 37;
inline constexpr std::uint64_t kJournalFinalMarkerFrame = 38;
inline constexpr std::uint64_t kJournalMinQuota = 127;       // header + checkpoint + final marker
inline constexpr std::uint64_t kJournalMaxQuota = 67108864;  // 64 MiB
// Room a raw block frame must leave: one checkpoint frame and one final marker frame.
inline constexpr std::uint64_t kJournalBlockReserve = 75;
// Room a checkpoint frame must leave: one final marker frame.
inline constexpr std::uint64_t kJournalCheckpointReserve = 38;

inline constexpr std::array<std::uint8_t, 8> kJournalMagic = {'M', 'V', 'L', 'R',
                                                              'A', 'W', '0', '1'};

enum class JournalPayloadKind : std::uint8_t { RawBlock = 1, Checkpoint = 2, FinalMarker = 3 };

using JournalId = std::array<std::uint8_t, 16>;

// A place in one journal's raw stream: the blocks up to it (the last one's sequence) and the
// raw bytes they hold.
struct Position {
    std::uint64_t blocks = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct JournalIdentity {
    JournalId recording{};
    JournalId stream{};
    std::uint64_t epoch = 0;
    friend bool operator==(const JournalIdentity&, const JournalIdentity&) = default;
};

// A proven prefix of a journal file: the position it reaches, its length, the SHA-256 of
// exactly those bytes, and how it ends (nothing while it has no final marker, else whether
// the final marker says clean).
struct JournalProof {
    Position position;
    std::uint64_t file_bytes = 0;
    Sha256Digest sha256{};
    std::optional<bool> final_clean;
    friend bool operator==(const JournalProof&, const JournalProof&) = default;
};

// One raw block as read back.
struct RawBlock {
    std::vector<std::uint8_t> data;
    std::uint64_t sequence = 0;
    std::uint64_t raw_offset = 0;
    std::uint64_t receive_time = 0;
    friend bool operator==(const RawBlock&, const RawBlock&) = default;
};

bool journal_id_is_zero(const JournalId& id);

std::array<std::uint8_t, kJournalHeaderBytes> encode_journal_header(const JournalIdentity& id);

std::vector<std::uint8_t> encode_raw_block_payload(std::uint64_t sequence, std::uint64_t raw_offset,
                                                   std::uint64_t receive_time,
                                                   std::span<const std::uint8_t> data);
std::array<std::uint8_t, kJournalCheckpointPayload> encode_checkpoint_payload(
    Position position, std::uint32_t running_checksum);
std::array<std::uint8_t, kJournalFinalMarkerPayload> encode_final_marker_payload(
    Position position, std::uint32_t running_checksum, bool clean);

// The frame head (length, checksum) for a payload.
std::array<std::uint8_t, kJournalFrameOverhead> encode_frame_head(
    std::span<const std::uint8_t> payload);
// CRC-32C of the 4 little-endian length bytes followed by the payload.
std::uint32_t journal_frame_checksum(std::span<const std::uint8_t> payload);
// Whether a frame with this payload, starting at `file_offset`, still leaves `reserve` bytes
// within the quota (false as well when the sum does not fit in 64 bits).
bool journal_frame_fits(std::uint64_t file_offset, std::size_t payload_size, std::uint64_t reserve,
                        std::uint64_t quota);
// R after a raw block frame with this payload.
std::uint32_t advance_running_checksum(std::uint32_t running,
                                       std::span<const std::uint8_t> payload);

// "Morvel-" + recording id and stream id in lowercase hex + "-0.mvlraw".
std::string journal_file_name(const JournalIdentity& id);
// The ownership sidecar's name: the journal's full name with ".lock" appended.
std::string journal_lock_file_name(const std::string& journal_file_name);

}  // namespace morvel
