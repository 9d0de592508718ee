// The two payloads of a session file, Handoff and WireRecord, and their JSON forms (laid out in
// session_frame.hpp): building them for a frame and reading them back strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/log/log_record.hpp"
#include "domain/session_file/session_file_error.hpp"
#include "domain/session_file/source_notes.hpp"
#include "support/result.hpp"
#include "support/strict_json.hpp"

namespace morvel {

struct Handoff {
    std::uint64_t records = 0;  // the record frames that follow
    SourceNotes source;

    friend bool operator==(const Handoff&, const Handoff&) = default;
};

// The payload of a record's frame. When it would pass 1,048,576 bytes the build stops at the
// first refused write with Length at `frame_offset`, where the frame would have started.
Result<std::string, SessionFileError> build_wire_record_payload(const LogRecord& record,
                                                                std::uint64_t frame_offset);

// The Handoff's payload; one longer than 1,024 bytes is Length at 12.
Result<std::string, SessionFileError> build_handoff_payload(const Handoff& handoff);

// The values of a record payload as read. The texts are views into the payload or into the
// reader's buffers of unescaped texts, valid while both are unchanged.
struct WireRecordFields {
    std::uint64_t id = 0;
    std::string_view timestamp;
    LogLevel level = LogLevel::Log;
    std::optional<std::string_view> tag;
    std::string_view message;
    std::string_view raw;
};

// Reads record payloads strictly, one after another, keeping its buffer of unescaped texts
// from one payload to the next (one that grew for an unusually long payload is given back).
class WireRecordReader {
  public:
    // Reads the fields into `fields`, valid until the next read (on an error, `fields` holds
    // nothing to use). The error is the JSON reader's description with its line and column
    // within the payload.
    Result<void, JsonError> read(std::string_view payload, WireRecordFields& fields);

  private:
    // The texts that had escapes, unescaped one after another: as many bytes as the payload.
    std::string unescaped_;
};

// Reads a payload strictly, as above. The error is the reader's description with its line and
// column within the payload.
Result<Handoff, JsonError> read_handoff_payload(std::string_view payload);
Result<LogRecord, JsonError> read_wire_record_payload(std::string_view payload);

// A record of its own with the values read.
LogRecord log_record_of(const WireRecordFields& fields);

// A fault in the Handoff's JSON: Payload at 12 with the reader's description and position.
SessionFileError session_error_from_json(const JsonError& error);

}  // namespace morvel
