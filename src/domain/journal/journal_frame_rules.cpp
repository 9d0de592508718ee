/*
 * Checks a journal's header and frames, and keeps the state that each further frame is checked
 * against: file offset, raw position, running checksum and last checkpoint. A reader passes a
 * frame head to accept_frame_length to learn how much payload to fetch, then both to accept_frame,
 * which moves the state on only when the frame is valid. A final marker takes effect in a second
 * step, after the reader has looked for a byte behind it. Any fault sets the end state, which
 * tells the reader to stop. scan_journal_bytes drives these steps over a journal in memory.
 */
#include "domain/journal/journal_frame_rules.hpp"

#include <algorithm>
#include <limits>

#include "support/crc32c.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kInvalidMarker = "invalid checkpoint or final marker";

}  // namespace

Result<JournalIdentity, JournalFault> accept_journal_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kJournalHeaderBytes) {
        return err(JournalFault::damaged(true, 0, "incomplete header"));
    }
    const std::uint8_t* h = bytes.data();
    if (!std::equal(kJournalMagic.begin(), kJournalMagic.end(), h) ||
        load_le32(h + 48) != crc32c(bytes.first(48))) {
        return err(JournalFault::damaged(false, 0, "unsupported or damaged header"));
    }
    JournalIdentity id;
    std::copy(h + 8, h + 24, id.recording.begin());
    std::copy(h + 24, h + 40, id.stream.begin());
    id.epoch = load_le64(h + 40);
    if (journal_id_is_zero(id.recording) || journal_id_is_zero(id.stream)) {
        return err(JournalFault::damaged(false, 0, "invalid identity or epoch"));
    }
    return id;
}

// Since offset_ moves only when a frame is accepted, the fault names the start of the refused
// frame, not the byte at which the check failed.
JournalFault JournalFrameRules::fail(bool truncated, std::string detail) {
    end_ = truncated ? JournalEndState::Truncated : JournalEndState::Corrupt;
    return JournalFault::damaged(truncated, offset_, std::move(detail));
}

void JournalFrameRules::end_at_frame_boundary() {
    end_ = JournalEndState::Unfinished;
}

JournalFault JournalFrameRules::incomplete_frame() {
    return fail(true, "incomplete frame");
}

// Ends as Corrupt although the fault is of kind Io, so callers that need to tell a read error from
// damage must look at the fault and not at the end state.
JournalFault JournalFrameRules::read_failed(std::string system_text) {
    end_ = JournalEndState::Corrupt;
    return JournalFault::io(std::move(system_text));
}

Result<std::uint32_t, JournalFault> JournalFrameRules::accept_frame_length(
    std::span<const std::uint8_t, kJournalFrameOverhead> head) {
    // The length is not yet covered by any verified checksum here, so the bound is what keeps a
    // damaged value from making a reader allocate or fetch a huge payload.
    std::uint32_t length = load_le32(head.data());
    if (length < kJournalMinPayload || length > kJournalMaxPayload) {
        return err(fail(false, "frame length outside its bound"));
    }
    return length;
}

Result<FrameOutcome, JournalFault> JournalFrameRules::accept_frame(
    std::span<const std::uint8_t, kJournalFrameOverhead> head,
    std::span<const std::uint8_t> payload, RawBlock* block) {
    auto length = accept_frame_length(head);
    if (!length) {
        return err(length.error());
    }
    if (payload.size() != *length) {
        return err(incomplete_frame());
    }
    // Compared before any payload field is decoded, so a damaged frame is reported as a mismatch
    // and not as a wrong sequence or marker.
    if (load_le32(head.data() + 4) != journal_frame_checksum(payload)) {
        return err(fail(false, "frame checksum mismatch"));
    }
    const std::uint64_t frame = std::uint64_t{*length} + kJournalFrameOverhead;
    // Written as a subtraction because offset_ + frame could itself wrap. It also covers the
    // additions to offset_ further down.
    if (offset_ > kU64Max - frame) {
        return err(fail(false, "file offset exhausted"));
    }

    // These loads at fixed places rely on the lower length bound that accept_frame_length has just
    // enforced.
    const std::uint8_t kind = payload[0];
    const std::uint64_t sequence = load_le64(payload.data() + 1);
    const std::uint64_t raw_offset = load_le64(payload.data() + 9);
    const std::uint64_t receive_time = load_le64(payload.data() + 17);
    const std::size_t n = payload.size() - kJournalPayloadHead;

    if (kind == static_cast<std::uint8_t>(JournalPayloadKind::RawBlock)) {
        if (position_.blocks == kU64Max) {
            return err(fail(false, "block sequence exhausted"));
        }
        // Must precede the new position below, where raw_offset + n would otherwise wrap to a
        // small value.
        if (raw_offset > kU64Max - n) {
            return err(fail(false, "raw byte offset exhausted"));
        }
        // Blocks must join without gap or overlap. From position (0, 0) the first block needs
        // sequence 1 and raw offset 0; with 100 data bytes it moves the position to (1, 100), so
        // the next needs sequence 2 and raw offset 100.
        if (n == 0 || sequence != position_.blocks + 1 || raw_offset != position_.bytes) {
            return err(fail(false, "noncontiguous raw block"));
        }
        // Chained over the whole payload of raw blocks only; markers are compared with the result
        // but do not change it.
        running_ = advance_running_checksum(running_, payload);
        position_ = Position{sequence, raw_offset + n};
        offset_ += frame;
        if (block != nullptr) {
            block->data.assign(payload.begin() + kJournalPayloadHead, payload.end());
            block->sequence = sequence;
            block->raw_offset = raw_offset;
            block->receive_time = receive_time;
        }
        return FrameOutcome::RawBlock;
    }

    const bool checkpoint = kind == static_cast<std::uint8_t>(JournalPayloadKind::Checkpoint);
    const bool final_marker = kind == static_cast<std::uint8_t>(JournalPayloadKind::FinalMarker);
    // A marker must restate the reader's own state: after one block of 100 bytes it carries
    // sequence 1, raw offset 100, receive time 0 and the running checksum. The size test stands
    // before the loads of the checksum and the status byte, so neither reads past the payload.
    if ((!checkpoint && !final_marker) || n != (checkpoint ? 4u : 5u) || receive_time != 0 ||
        sequence != position_.blocks || raw_offset != position_.bytes ||
        load_le32(payload.data() + kJournalPayloadHead) != running_ ||
        (final_marker && payload[kJournalPayloadHead + 4] > 1)) {
        return err(fail(false, kInvalidMarker));
    }
    if (checkpoint) {
        // One checkpoint at (0, 0) is accepted straight after the header, since last_checkpoint_
        // is still empty. A final marker is exempt and may directly follow a checkpoint.
        if (last_checkpoint_ == position_) {
            return err(fail(false, "redundant checkpoint without new raw data"));
        }
        last_checkpoint_ = position_;
        offset_ += frame;
        committed_offset_ = offset_;
        return FrameOutcome::Checkpoint;
    }
    // Held back until the end of the file is confirmed. offset_ and end_ stay as they are, so a
    // fault for trailing bytes still points at the start of the marker.
    pending_final_end_ = offset_ + frame;
    pending_final_clean_ = payload[kJournalPayloadHead + 4] == 1;
    return FrameOutcome::FinalMarker;
}

Result<void, JournalFault> JournalFrameRules::accept_end_after_final_marker(bool byte_follows) {
    if (byte_follows) {
        return err(fail(false, "bytes follow the final marker"));
    }
    last_checkpoint_ = position_;
    offset_ = pending_final_end_;
    committed_offset_ = offset_;
    end_ = pending_final_clean_ ? JournalEndState::Clean : JournalEndState::Interrupted;
    return {};
}

// Blocks accepted before a fault stay in the result, next to the fault and the state reached by
// then.
JournalScan scan_journal_bytes(std::span<const std::uint8_t> bytes) {
    JournalScan scan;
    JournalFrameRules rules;
    auto finish = [&](std::optional<JournalFault> fault) {
        scan.fault = std::move(fault);
        scan.end_state = rules.end_state();
        scan.position = rules.position();
        scan.validated_offset = rules.validated_offset();
        scan.last_checkpoint = rules.last_checkpoint();
        scan.committed_offset = rules.committed_offset();
        return scan;
    };

    auto header = accept_journal_header(bytes.first(std::min(bytes.size(), kJournalHeaderBytes)));
    if (!header) {
        // The rules have accepted nothing yet, so the end state comes from the fault, and finish
        // is not used: it would report the offset just past a valid header instead of 0.
        scan.end_state =
            header.error().truncated ? JournalEndState::Truncated : JournalEndState::Corrupt;
        scan.fault = header.error();
        return scan;
    }
    scan.identity = *header;

    std::size_t at = kJournalHeaderBytes;
    while (!rules.done()) {
        if (at == bytes.size()) {
            rules.end_at_frame_boundary();
            break;
        }
        // at never exceeds bytes.size(), so this subtraction cannot wrap, as at + length might.
        if (bytes.size() - at < kJournalFrameOverhead) {
            return finish(rules.incomplete_frame());
        }
        std::span<const std::uint8_t, kJournalFrameOverhead> head(bytes.data() + at,
                                                                  kJournalFrameOverhead);
        // Judged before the payload is looked for, so an impossible length counts as corruption
        // and not as a journal that was cut short.
        auto length = rules.accept_frame_length(head);
        if (!length) {
            return finish(length.error());
        }
        at += kJournalFrameOverhead;
        if (bytes.size() - at < *length) {
            return finish(rules.incomplete_frame());
        }
        RawBlock block;
        auto outcome = rules.accept_frame(head, bytes.subspan(at, *length), &block);
        if (!outcome) {
            return finish(outcome.error());
        }
        at += *length;
        if (*outcome == FrameOutcome::RawBlock) {
            scan.blocks.push_back(std::move(block));
        }
        if (*outcome == FrameOutcome::FinalMarker) {
            auto end = rules.accept_end_after_final_marker(at < bytes.size());
            if (!end) {
                return finish(end.error());
            }
        }
    }
    return finish(std::nullopt);
}

}  // namespace morvel
