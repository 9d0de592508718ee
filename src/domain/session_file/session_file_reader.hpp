// SessionFileReader: reads a session file frame by frame, checking every frame against its
// bound and checksum before its payload is parsed, and the Handoff's record count against the
// frames that follow. The first error is final: nothing is skipped or resynchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
        : source_(source, kReadAhead) {}

    // Frames are read through a buffer of this size rather than with three reads each; a
    // payload larger than the buffer is read straight into its own.
    static constexpr std::size_t kReadAhead = 64 * 1024;

    platform::BufferedByteSource source_;
    std::string payload_;  // the frame last read, its room kept for the next
    WireRecordReader records_;
    std::uint32_t version_ = 1;
    SourceNotes notes_;
    std::optional<std::uint64_t> expected_;  // record frames still announced (version 2)
    std::uint64_t offset_ = kSessionHeaderSize;  // where the next frame starts
    std::uint64_t record_offset_ = kSessionHeaderSize;
};

}  // namespace morvel
