// SessionPayloadWriter: the bounded JSON writer of record payloads. Every write is taken whole
// when the payload stays within 1,048,576 bytes; otherwise nothing is appended, the writer is
// marked exceeded, and the write fails with "Session payload exceeds format limit".
//
// Strings are escaped as standard JSON: '"' and '\' with a backslash; U+0008, U+0009, U+000A,
// U+000C, U+000D as \b \t \n \f \r; every other character below U+0020 as \u00 and two
// lowercase hex digits; everything else as its UTF-8 bytes. A string is written as its opening
// quote, each escaped piece and its closing quote, one bounded write each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "domain/session_file/session_frame.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr char kSessionPayloadLimitText[] = "Session payload exceeds format limit";

struct SessionPayloadWriter {
    std::string payload;
    bool exceeded = false;
    std::size_t limit = kRecordPayloadLimit;
};

// The one refusal of a bounded write.
struct SessionPayloadOverflow {
    std::string text = kSessionPayloadLimitText;
};

using SessionPayloadWrite = Result<void, SessionPayloadOverflow>;

// Appends the bytes as they are (separators, null, digits).
SessionPayloadWrite write_session_json_raw(SessionPayloadWriter& writer, std::string_view bytes);
// One string value, quoted and escaped.
SessionPayloadWrite write_session_json_string(SessionPayloadWriter& writer, std::string_view text);
// A key and its string value: "key":"value".
SessionPayloadWrite write_session_json_field_bounded(SessionPayloadWriter& writer,
                                                     std::string_view key, std::string_view value);

}  // namespace morvel
