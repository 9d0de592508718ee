/*
 * Builds the bytes of a journal's header, payloads and frame heads, with the checksums and file
 * names that go with them. The functions keep no state: the caller carries the file offset,
 * position and running checksum from frame to frame and passes them in. A payload is encoded
 * first, since the fit check needs its size and the frame head its bytes.
 */
#include "domain/journal/raw_journal_format.hpp"

#include <algorithm>
#include <limits>

#include "support/crc32c.hpp"
#include "support/hex.hpp"

namespace morvel {

namespace {

void store_head(std::uint8_t* out, JournalPayloadKind kind, std::uint64_t sequence,
                std::uint64_t raw_offset, std::uint64_t receive_time) {
    out[0] = static_cast<std::uint8_t>(kind);
    store_le64(out + 1, sequence);
    store_le64(out + 9, raw_offset);
    store_le64(out + 17, receive_time);
}

}  // namespace

bool journal_id_is_zero(const JournalId& id) {
    return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
}

std::array<std::uint8_t, kJournalHeaderBytes> encode_journal_header(const JournalIdentity& id) {
    std::array<std::uint8_t, kJournalHeaderBytes> h{};
    std::copy(kJournalMagic.begin(), kJournalMagic.end(), h.begin());
    std::copy(id.recording.begin(), id.recording.end(), h.begin() + 8);
    std::copy(id.stream.begin(), id.stream.end(), h.begin() + 24);
    store_le64(h.data() + 40, id.epoch);
    // The checksum must be stored last because it covers the 48 bytes filled in above.
    store_le32(h.data() + 48, crc32c(std::span<const std::uint8_t>(h.data(), 48)));
    return h;
}

std::vector<std::uint8_t> encode_raw_block_payload(std::uint64_t sequence, std::uint64_t raw_offset,
                                                   std::uint64_t receive_time,
                                                   std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> p(kJournalPayloadHead + data.size());
    store_head(p.data(), JournalPayloadKind::RawBlock, sequence, raw_offset, receive_time);
    std::copy(data.begin(), data.end(), p.begin() + kJournalPayloadHead);
    return p;
}

std::array<std::uint8_t, kJournalCheckpointPayload> encode_checkpoint_payload(
    Position position, std::uint32_t running_checksum) {
    std::array<std::uint8_t, kJournalCheckpointPayload> p{};
    store_head(p.data(), JournalPayloadKind::Checkpoint, position.blocks, position.bytes, 0);
    store_le32(p.data() + kJournalPayloadHead, running_checksum);
    return p;
}

std::array<std::uint8_t, kJournalFinalMarkerPayload> encode_final_marker_payload(
    Position position, std::uint32_t running_checksum, bool clean) {
    std::array<std::uint8_t, kJournalFinalMarkerPayload> p{};
    store_head(p.data(), JournalPayloadKind::FinalMarker, position.blocks, position.bytes, 0);
    store_le32(p.data() + kJournalPayloadHead, running_checksum);
    // This is byte 29, the last of the payload, just after the 4-byte checksum at 25.
    p[kJournalPayloadHead + 4] = clean ? 1 : 0;
    return p;
}

std::uint32_t journal_frame_checksum(std::span<const std::uint8_t> payload) {
    // Including the length lets a damaged length field fail the check even when the payload is
    // intact.
    std::uint8_t length[4];
    store_le32(length, static_cast<std::uint32_t>(payload.size()));
    return crc32c_extend(crc32c(length), payload);
}

std::array<std::uint8_t, kJournalFrameOverhead> encode_frame_head(
    std::span<const std::uint8_t> payload) {
    std::array<std::uint8_t, kJournalFrameOverhead> head{};
    store_le32(head.data(), static_cast<std::uint32_t>(payload.size()));
    store_le32(head.data() + 4, journal_frame_checksum(payload));
    return head;
}

bool journal_frame_fits(std::uint64_t file_offset, std::size_t payload_size, std::uint64_t reserve,
                        std::uint64_t quota) {
    constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t frame = std::uint64_t{payload_size} + kJournalFrameOverhead;
    // Each sum is tested by subtraction before it is formed, so a huge offset cannot wrap round
    // and seem to fit. For example, 4096 data bytes make a 4121-byte payload and a 4129-byte
    // frame; at offset 89 with a reserve of 75 the quota must be at least 4293.
    return file_offset <= kU64Max - frame && file_offset + frame <= kU64Max - reserve &&
           file_offset + frame + reserve <= quota;
}

std::uint32_t advance_running_checksum(std::uint32_t running,
                                       std::span<const std::uint8_t> payload) {
    std::uint8_t previous[4];
    // Starting from the previous value chains the blocks, so the result depends on the earlier
    // payloads and their order as well as on this one.
    store_le32(previous, running);
    return crc32c_extend(crc32c(previous), payload);
}

std::string journal_file_name(const JournalIdentity& id) {
    // The two ids give 32 hex digits each with no separator. The epoch is left out, so identities
    // that differ only in epoch get the same name.
    return "Morvel-" + encode_hex_lower(id.recording) + encode_hex_lower(id.stream) + "-0.mvlraw";
}

std::string journal_lock_file_name(const std::string& journal_file_name) {
    return journal_file_name + ".lock";
}

}  // namespace morvel
