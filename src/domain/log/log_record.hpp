// LogRecord: one line of device output parsed into level, tag and message, beside the line's
// display text as received.
//
// Parsing never refuses a line. Colour codes (ESC "[" digits and ";" … "m") are removed first;
// the level is the first of the words ERROR, WARN, INFO, DEBUG, VERBOSE, TRACE found anywhere in
// the line, ignoring ASCII case (TRACE gives Verbose, none gives Log); the tag is the identifier
// after the last "][" that is followed by an identifier and "] "; the message is the trimmed
// text after the last "]", or the whole cleaned line when that is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/log/log_level.hpp"

namespace morvel {

inline constexpr char kUnknownTimestamp[] = "unknown";

struct LogRecord {
    std::uint64_t id = 0;
    std::string timestamp;
    LogLevel level = LogLevel::Log;
    std::optional<std::string> tag;
    std::string message;
    std::string raw;  // the display text exactly as rendered, colour codes included

    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// Parses a line's display text, taken over as `raw`; the timestamp is "unknown".
LogRecord build_log_record(std::uint64_t id, std::string display_text);

// The byte sizes of the record's texts (timestamp, message, raw and the tag when present),
// added without wrapping: what its memory cost counts beside a fixed overhead.
std::uint64_t log_record_text_bytes(const LogRecord& record);

// The text without colour and style codes (ECMA-48 SGR sequences); nothing else changes.
std::string clean_log_line(std::string_view text);

// The identifier after the last qualifying "][", if any.
std::optional<std::string> parse_log_tags(std::string_view cleaned);

// The trimmed text after the last "]", or the whole cleaned text when that is empty.
std::string take_log_message(std::string_view cleaned);

LogLevel parse_log_level(std::string_view cleaned);

// "[" time "] [" tag "] " text, without a line ending.
std::string format_log_export_line(std::string_view time, LogLevel level, std::string_view text);

}  // namespace morvel
