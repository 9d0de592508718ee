// The rules by which a reader accepts a journal's header and frames (the layout is in
// raw_journal_format.hpp). They are kept apart from any file so that every reader (a file, a
// bounded byte source, bytes in memory) applies the same checks and reports the same
// faults.
//
// A reader reads the header (52 bytes), then per frame: one byte (none = a clean end at a
// frame boundary), the other 7 bytes of the head, then the payload. Checkpoints are
// consumed; raw blocks are handed on; after a final marker one more byte must not exist.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "support/result.hpp"

namespace morvel {

// The header from the bytes read at the start of the file (fewer than 52 when it ended).
Result<JournalIdentity, JournalFault> accept_journal_header(std::span<const std::uint8_t> bytes);

enum class FrameOutcome {
    RawBlock,     // yield the block
    Checkpoint,   // consumed; read on
    FinalMarker,  // check that nothing follows, then call accept_end_after_final_marker
};

class JournalFrameRules {
  public:
    // Stands just past an accepted header: offset 52, position (0, 0), R = 0.
    JournalFrameRules() = default;

    JournalEndState end_state() const { return end_; }
    bool done() const { return end_ != JournalEndState::Reading; }
    // Just past the last accepted frame (or the header).
    std::uint64_t validated_offset() const { return offset_; }
    Position position() const { return position_; }
    std::uint32_t running_checksum() const { return running_; }
    // The last accepted checkpoint or final marker, and the offset just past it (0 for none).
    std::optional<Position> last_checkpoint() const { return last_checkpoint_; }
    std::uint64_t committed_offset() const { return committed_offset_; }

    // The file ended where a frame would begin.
    void end_at_frame_boundary();
    // The file ended inside the frame at the validated offset.
    JournalFault incomplete_frame();
    // A read failed for another reason than the end of the file.
    JournalFault read_failed(std::string system_text);

    // The payload length from a full 8-byte frame head, or its fault.
    Result<std::uint32_t, JournalFault> accept_frame_length(
        std::span<const std::uint8_t, kJournalFrameOverhead> head);

    // Checks one whole frame. A raw block fills `block` (when given) with its own copy of the
    // data.
    Result<FrameOutcome, JournalFault> accept_frame(
        std::span<const std::uint8_t, kJournalFrameOverhead> head,
        std::span<const std::uint8_t> payload, RawBlock* block = nullptr);

    // After FrameOutcome::FinalMarker: whether the file holds even one more byte.
    Result<void, JournalFault> accept_end_after_final_marker(bool byte_follows);

  private:
    JournalFault fail(bool truncated, std::string detail);

    std::uint64_t offset_ = kJournalHeaderBytes;
    Position position_;
    std::uint32_t running_ = 0;
    std::optional<Position> last_checkpoint_;
    std::uint64_t committed_offset_ = 0;
    JournalEndState end_ = JournalEndState::Reading;
    std::uint64_t pending_final_end_ = 0;  // offset past a final marker awaiting its check
    bool pending_final_clean_ = false;
};

// Everything a reader learns from a whole journal held in memory.
struct JournalScan {
    std::optional<JournalIdentity> identity;
    std::vector<RawBlock> blocks;
    std::optional<JournalFault> fault;
    JournalEndState end_state = JournalEndState::Reading;
    Position position;
    std::uint64_t validated_offset = 0;
    std::optional<Position> last_checkpoint;
    std::uint64_t committed_offset = 0;
};

JournalScan scan_journal_bytes(std::span<const std::uint8_t> bytes);

}  // namespace morvel
