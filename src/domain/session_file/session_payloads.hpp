// The two payloads of a session file, Handoff and WireRecord, and their JSON forms (laid out in
// session_frame.hpp): building them for a frame and reading them back strictly.
#pragma once

#include <cstdint>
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

// Reads a payload strictly. The error is the reader's description with its line and column
// within the payload.
Result<Handoff, JsonError> read_handoff_payload(std::string_view payload);
Result<LogRecord, JsonError> read_wire_record_payload(std::string_view payload);

// A fault in the Handoff's JSON: Payload at 12 with the reader's description and position.
SessionFileError session_error_from_json(const JsonError& error);

}  // namespace morvel
