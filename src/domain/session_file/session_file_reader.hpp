// SessionFileReader: reads a session file frame by frame, checking every frame against its
// bound and checksum before its payload is parsed, and the Handoff's record count against the
// frames that follow. The first error is final: nothing is skipped or resynchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/log/log_record.hpp"
#include "domain/session_file/session_file_error.hpp"
#include "domain/session_file/session_frame.hpp"
#include "domain/session_file/session_payloads.hpp"
#include "domain/session_file/source_notes.hpp"
#include "platform/byte_source.hpp"
#include "support/result.hpp"

namespace morvel {

class SessionFileReader {
  public:
    // Reads the header and, for version 2, the Handoff. A missing Handoff is Truncated at 12;
    // one whose mixed_with_capture has no recovery is Payload "missing recovery condition".
    static Result<SessionFileReader, SessionFileError> open(platform::ByteSource& source);

    // Reads the next record's values into `fields` (true), or finds the file's clean end
    // (false). The texts stay valid until the next call and while the reader stays in place.
    // A version-2 file that ends before its announced records is Truncated, and one with more
    // is Payload "extra snapshot record", at the frame's offset.
    Result<bool, SessionFileError> next(WireRecordFields& fields);

    // The same as a record of its own, or nothing at the file's clean end.
    Result<std::optional<LogRecord>, SessionFileError> next();

    std::uint32_t version() const { return version_; }
    // The notes of the Handoff; clear for version 1.
    const SourceNotes& notes() const { return notes_; }
    // Where the frame of the record last given starts.
    std::uint64_t record_offset() const { return record_offset_; }

  private:
    explicit SessionFileReader(platform::ByteSource& source)
        : source_(&source), window_(kReadAhead) {}

    // Makes at least `bytes` bytes past `taken_` held in the window, reading more from the
    // source as needed (and growing the window for a frame larger than it): how many are held,
    // fewer only where the source ended. A failed read is Io at `offset`.
    Result<std::size_t, SessionFileError> hold(std::size_t bytes, std::uint64_t offset);
    // The payload of the frame that starts at `offset` (its bytes in the window, valid until
    // the next read), with payloads of at most `max_length` bytes; none where the source ends
    // cleanly at the frame's start.
    Result<std::optional<std::span<const std::uint8_t>>, SessionFileError> frame(
        std::uint64_t offset, std::uint32_t max_length);

    // Checks the frames the window holds whole from `taken_` on (past those checked already),
    // their lengths against `max_length` and their checksums, up to the first that fails;
    // `checked_` ends up after the last that passed. The frames are then taken with no
    // per-frame reads or checks but their kind's bound.
    void check_ahead(std::uint32_t max_length);
    // Frames are read through a window of this size, so that most are checked and parsed
    // where they were read, without a copy; a larger frame widens the window.
    static constexpr std::size_t kReadAhead = 128 * 1024;

    platform::ByteSource* source_;
    std::vector<std::uint8_t> window_;
    std::size_t taken_ = 0;  // the window's bytes before this are consumed
    std::size_t held_ = 0;   // the window's bytes before this were read
    std::size_t checked_ = 0;  // the window's whole frames before this passed their checksums
    WireRecordReader records_;
    std::uint32_t version_ = 1;
    SourceNotes notes_;
    std::optional<std::uint64_t> expected_;  // record frames still announced (version 2)
    std::uint64_t offset_ = kSessionHeaderSize;  // where the next frame starts
    std::uint64_t record_offset_ = kSessionHeaderSize;
};

}  // namespace morvel
