/*
 * Reads length-prefixed, checksummed frames from a byte source through one sliding window. `open`
 * takes the header and, for version 2, the Handoff; each `next` then takes one record through
 * `frame`, which gets missing bytes from `hold`. `taken_`, `held_` and `checked_` are indexes into
 * the window, neither of the other two ever passing `held_`, whereas `offset_` counts bytes of the
 * file and serves error reports and record positions. After a slow read `check_ahead` verifies the
 * whole frames already held, so that later calls can take them at once.
 */
#include "domain/session_file/session_file_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/byte_order.hpp"

namespace morvel {

namespace {
using SessionFileKind = SessionFileError::Kind;
}  // namespace

// Leaves the window alone when it already holds enough; otherwise the held bytes shift to the
// front, so a pointer taken into the window before the call may be stale after it.
Result<std::size_t, SessionFileError> SessionFileReader::hold(std::size_t bytes,
                                                              std::uint64_t offset) {
    if (held_ - taken_ >= bytes) {
        return held_ - taken_;
    }
    // What is left moves to the front, and the window widens if it must.
    std::memmove(window_.data(), window_.data() + taken_, held_ - taken_);
    held_ -= taken_;
    // The indexes shift with the bytes: with `taken_` 100 and `checked_` 300, `checked_` becomes
    // 200. One that lies behind `taken_` becomes 0 instead of wrapping below zero.
    checked_ = checked_ > taken_ ? checked_ - taken_ : 0;
    taken_ = 0;
    if (window_.size() < bytes) {
        window_.resize(bytes);
    }
    // Each read is offered all the free room, not just the missing bytes, which is what brings in
    // later frames for the look ahead. As `held_` < `bytes` <= the window's size, that room is
    // never empty, so a count of zero means the source ended.
    while (held_ < bytes) {
        auto n = source_->read_some(std::span(window_).subspan(held_));
        if (!n) {
            return err(SessionFileError::io(offset, std::move(n.error().text)));
        }
        if (*n == 0) {
            break;
        }
        held_ += *n;
    }
    return held_;
}

Result<std::optional<std::span<const std::uint8_t>>, SessionFileError> SessionFileReader::frame(
    std::uint64_t offset, std::uint32_t max_length) {
    using Payload = std::optional<std::span<const std::uint8_t>>;
    // Most frames were checked ahead, whole in the window, length and checksum: only the bound
    // of this frame's kind is left to check.
    if (taken_ < checked_) [[likely]] {
        const std::uint8_t* const at = window_.data() + taken_;
        const std::uint32_t length = load_le32(at);
        // The look ahead used the bound of the call that ran it, which may differ from this one's.
        // A longer frame falls through to the slow path, which reports it as Length.
        if (length <= max_length) {
            taken_ += kSessionFrameHeaderSize + length;
            return Payload(std::span<const std::uint8_t>(at + kSessionFrameHeaderSize, length));
        }
    }
    auto head_held = hold(kSessionFrameHeaderSize, offset);
    if (!head_held) {
        return err(std::move(head_held).error());
    }
    // No byte at all at a frame's start is a clean end; a partial frame header, below, is
    // Truncated.
    if (*head_held == 0) {
        return Payload();
    }
    if (*head_held < kSessionFrameHeaderSize) {
        return err(SessionFileError::of(SessionFileKind::Truncated, offset));
    }
    const std::span<const std::uint8_t, kSessionFrameHeaderSize> head(
        window_.data() + taken_, kSessionFrameHeaderSize);
    // The length is bounded before `hold` sizes the window by it, so a damaged length cannot make
    // the window grow beyond what `max_length` allows.
    auto length = session_frame_length(head, offset, max_length);
    if (!length) {
        return err(std::move(length).error());
    }
    const std::size_t frame_size = kSessionFrameHeaderSize + *length;
    auto held = hold(frame_size, offset);
    if (!held) {
        return err(std::move(held).error());
    }
    if (*held < frame_size) {
        return err(SessionFileError::of(SessionFileKind::Truncated, offset));
    }
    // The window may have moved while the payload was read.
    const std::uint8_t* const at = window_.data() + taken_;
    const std::span<const std::uint8_t> payload(at + kSessionFrameHeaderSize, *length);
    check_ahead(max_length);
    // A frame that the look ahead did not pass is checked again, for its error.
    if (taken_ + frame_size > checked_) {
        if (auto checked = check_session_frame(
                std::span<const std::uint8_t, kSessionFrameHeaderSize>(at,
                                                                       kSessionFrameHeaderSize),
                payload, offset);
            !checked) {
            return err(std::move(checked).error());
        }
    }
    taken_ += frame_size;
    return Payload(payload);
}

void SessionFileReader::check_ahead(std::uint32_t max_length) {
    // A frame that breaks a rule stops the look ahead; it is read again where the reading
    // reaches it, and reported there.
    std::size_t at = std::max(taken_, checked_);
    while (held_ - at >= kSessionFrameHeaderSize) {
        const std::span<const std::uint8_t, kSessionFrameHeaderSize> head(window_.data() + at,
                                                                          kSessionFrameHeaderSize);
        const std::uint32_t length = load_le32(head.data());
        // The order matters: the payload must be known to lie whole in the window before its
        // checksum is computed over it. Subtracting from what is held, instead of adding `length`
        // to `at`, keeps a large length from overflowing.
        if (!session_frame_length_allowed(length, max_length) ||
            held_ - at - kSessionFrameHeaderSize < length ||
            !session_frame_checksum_matches(
                head, std::span(head.data() + kSessionFrameHeaderSize, length))) {
            break;
        }
        at += kSessionFrameHeaderSize + length;
    }
    checked_ = at;
}

Result<SessionFileReader, SessionFileError> SessionFileReader::open(platform::ByteSource& source) {
    SessionFileReader reader(source);
    auto header_held = reader.hold(kSessionHeaderSize, 0);
    if (!header_held) {
        return err(std::move(header_held).error());
    }
    if (*header_held < kSessionHeaderSize) {
        return err(SessionFileError::of(SessionFileKind::Truncated, 0));
    }
    auto version = session_header_version(
        std::span<const std::uint8_t, kSessionHeaderSize>(reader.window_.data(), kSessionHeaderSize));
    if (!version) {
        return err(std::move(version).error());
    }
    reader.taken_ = kSessionHeaderSize;
    reader.version_ = *version;
    // Version 1 has no Handoff: `expected_` stays empty, so `next` accepts any number of records,
    // and `offset_` keeps its initial place right after the header.
    if (reader.version_ == 1) {
        return reader;
    }
    auto frame = reader.frame(kSessionHeaderSize, kHandoffPayloadLimit);
    if (!frame) {
        return err(std::move(frame).error());
    }
    if (!*frame) {
        return err(SessionFileError::of(SessionFileKind::Truncated, kSessionHeaderSize));
    }
    const std::span<const std::uint8_t> payload = **frame;
    auto handoff = read_handoff_payload(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (!handoff) {
        return err(session_error_from_json(handoff.error()));
    }
    if (handoff->source.mixed_with_capture && !handoff->source.recovery) {
        return err(SessionFileError::payload(kSessionHeaderSize, "missing recovery condition"));
    }
    reader.notes_ = handoff->source;
    reader.expected_ = handoff->records;
    // The first record starts after the header and the whole Handoff frame: a 50-byte payload
    // gives 12 + 8 + 50 = 70.
    reader.offset_ = kSessionHeaderSize + kSessionFrameHeaderSize + payload.size();
    return reader;
}

Result<bool, SessionFileError> SessionFileReader::next(WireRecordFields& fields) {
    const std::uint64_t at = offset_;
    auto frame = this->frame(at, kRecordPayloadLimit);
    if (!frame) {
        return err(std::move(frame).error());
    }
    if (!*frame) {
        if (expected_ && *expected_ > 0) {
            return err(SessionFileError::of(SessionFileKind::Truncated, at));
        }
        return false;
    }
    if (expected_) {
        if (*expected_ == 0) {
            return err(SessionFileError::payload(at, "extra snapshot record"));
        }
        --*expected_;
    }
    const std::span<const std::uint8_t> payload = **frame;
    auto read = records_.read(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), fields);
    if (!read) {
        return err(SessionFileError::payload(at, read.error().text()));
    }
    record_offset_ = at;
    // Moves on only once the payload has parsed, whereas `frame` has already consumed its bytes.
    // After a failed parse the two disagree, which is why no call may follow an error.
    offset_ = at + kSessionFrameHeaderSize + payload.size();
    return true;
}

Result<std::optional<LogRecord>, SessionFileError> SessionFileReader::next() {
    WireRecordFields fields;
    auto more = next(fields);
    if (!more) {
        return err(std::move(more).error());
    }
    if (!*more) {
        return std::optional<LogRecord>();
    }
    return std::optional<LogRecord>(log_record_of(fields));
}

}  // namespace morvel
