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

// The record keeps the line's display text in one buffer; the message and the tag refer to a
// piece of it wherever the parsed text appears there unchanged (in most lines the message is
// the tail of the line), and only a text that differs from every piece of the line (a message
// that had colour codes cut out of it) is stored after the line in the same buffer. The
// timestamp has a string of its own: it is short and set after parsing.
class LogRecord {
  public:
    std::uint64_t id = 0;
    LogLevel level = LogLevel::Log;

    LogRecord() = default;
    LogRecord(std::uint64_t id, std::string timestamp, LogLevel level,
              std::optional<std::string_view> tag, std::string_view message, std::string raw);

    std::string_view timestamp() const { return timestamp_; }
    std::optional<std::string_view> tag() const {
        if (!has_tag_)
            return std::nullopt;
        return piece(tag_);
    }
    std::string_view message() const { return piece(message_); }
    // The display text exactly as rendered, colour codes included.
    std::string_view raw() const { return std::string_view(text_).substr(0, raw_size_); }

    void set_timestamp(std::string timestamp) { timestamp_ = std::move(timestamp); }
    void set_tag(std::optional<std::string_view> tag);
    void set_message(std::string_view message);
    void set_raw(std::string_view raw);

    friend bool operator==(const LogRecord& a, const LogRecord& b) {
        return a.id == b.id && a.level == b.level && a.timestamp() == b.timestamp() &&
               a.tag() == b.tag() && a.message() == b.message() && a.raw() == b.raw();
    }

  private:
    struct Piece {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    friend LogRecord build_log_record(std::uint64_t id, std::string display_text);

    std::string_view piece(Piece p) const { return std::string_view(text_).substr(p.offset, p.size); }
    // Rebuilds the buffer from `raw` and places the message and the tag in it.
    void assign(std::string raw, std::string_view message, std::optional<std::string_view> tag);

    std::string timestamp_;
    std::string text_;  // the display text, then any parsed text that is not a piece of it
    std::size_t raw_size_ = 0;
    Piece message_;
    Piece tag_;
    bool has_tag_ = false;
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
