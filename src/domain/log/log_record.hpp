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

// A run of a line's text: where it starts and how long it is.
struct LinePiece {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The record keeps the line's display text in one buffer; the message and the tag refer to a
// piece of it wherever the parsed text appears there unchanged (in most lines the message is
// the tail of the line), and only a text that differs from every piece of the line (a message
// that had colour codes cut out of it) is stored after the line in the same buffer. A timestamp
// other than "unknown" (or none) is stored at the front of that buffer.
//
// A record built into a `LogRecordBlock` keeps its timestamp and text in the block's storage
// instead (it lives there and is reached through handles that share the block); a copy or a
// move of such a record takes its own buffer. Either way the record holds one pointer to its
// texts, and a flag says whether that buffer is its own (a heap buffer freed with it).
class LogRecord {
  public:
    std::uint64_t id = 0;
    LogLevel level = LogLevel::Log;

  private:
    // A piece of the record's text in 32 bits (the record's texts, stored ones included, take
    // less than 4 GiB; see `narrow_size`).
    struct Piece {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        Piece() = default;
        Piece(std::size_t offset_, std::size_t size_)
            : offset(narrow_size(offset_)), size(narrow_size(size_)) {}
        Piece(LinePiece piece) : Piece(piece.offset, piece.size) {}
    };
    // A size or offset inside the record's texts; throws std::length_error beyond 32 bits.
    static std::uint32_t narrow_size(std::size_t size) {
        if (size > 0xFFFF'FFFFu)
            refuse_size();
        return static_cast<std::uint32_t>(size);
    }
    [[noreturn]] static void refuse_size();

    // Declared beside `level`, whose word they share. The sizes come first, together, so that
    // counting a record's cost reads little of it.
    bool stored_timestamp_ = false;  // the texts begin with the timestamp (always in a block)
    bool has_tag_ = false;
    bool owns_texts_ = false;  // `texts_` is the record's own heap buffer, freed with it
    std::uint32_t timestamp_size_ = 0;
    std::uint32_t raw_size_ = 0;
    Piece message_;
    Piece tag_;

  public:
    LogRecord() = default;
    // The record keeps copies of the texts in its own buffer.
    LogRecord(std::uint64_t id, std::string_view timestamp, LogLevel level,
              std::optional<std::string_view> tag, std::string_view message, std::string_view raw);
    // The same, by name.
    static LogRecord from_texts(std::uint64_t id, std::string_view timestamp, LogLevel level,
                                std::optional<std::string_view> tag, std::string_view message,
                                std::string_view raw) {
        return LogRecord(id, timestamp, level, tag, message, raw);
    }
    LogRecord(const LogRecord& other);
    LogRecord(LogRecord&& other) noexcept;
    LogRecord& operator=(const LogRecord& other);
    LogRecord& operator=(LogRecord&& other) noexcept;
    ~LogRecord() {
        if (owns_texts_)
            delete[] texts_;
    }

    std::string_view timestamp() const {
        if (stored_timestamp_)
            return std::string_view(texts_, timestamp_size_);
        // Not stored: empty (size 0) or "unknown" (its size).
        return std::string_view(kUnknownTimestamp, timestamp_size_);
    }
    std::optional<std::string_view> tag() const {
        if (!has_tag_)
            return std::nullopt;
        return piece(tag_);
    }
    std::string_view message() const { return piece(message_); }
    // The display text exactly as rendered, colour codes included.
    std::string_view raw() const { return std::string_view(text(), raw_size_); }

    void set_timestamp(std::string_view timestamp);
    void set_tag(std::optional<std::string_view> tag);
    void set_message(std::string_view message);
    void set_raw(std::string_view raw);

    friend bool operator==(const LogRecord& a, const LogRecord& b) {
        return a.id == b.id && a.level == b.level && a.timestamp() == b.timestamp() &&
               a.tag() == b.tag() && a.message() == b.message() && a.raw() == b.raw();
    }

  private:
    friend LogRecord build_log_record(std::uint64_t id, std::string_view display_text);
    friend std::uint64_t log_record_text_bytes(const LogRecord& record);
    friend class LogRecordBlock;

    // The display text and the parsed texts stored after it.
    const char* text() const { return texts_ + (stored_timestamp_ ? timestamp_size_ : 0); }
    std::string_view piece(Piece p) const { return std::string_view(text() + p.offset, p.size); }
    // The display text with the parsed texts stored after it.
    std::string_view text_with_pieces() const;
    // Rebuilds the buffer from `timestamp` and `raw` and places the message and the tag in it.
    // Every view may point into the record's current texts, which go only once the new buffer
    // is written.
    void assign(std::string_view timestamp, std::string_view raw, std::string_view message,
                std::optional<std::string_view> tag);
    // Takes a buffer of its own with the timestamp and texts of `from` (which may be this
    // record), whose sizes and pieces this record has already.
    void copy_texts(const LogRecord& from);
    // Makes `buffer` (from `new_texts`, written) the record's texts, freeing its own old ones.
    void take_texts(char* buffer);
    // A heap buffer of `size` bytes for a record's texts, or none for an empty one.
    static char* new_texts(std::size_t size) { return size == 0 ? nullptr : new char[size]; }

    // The texts of a record that has none.
    static constexpr char kNoTexts[1] = {};
    // The timestamp when stored, the display text, then any parsed text that is not a piece of
    // it: in a block's storage, in the record's own heap buffer (see `owns_texts_`), or
    // `kNoTexts`.
    const char* texts_ = kNoTexts;
};

// Records fill blocks of a history by the hundred thousand: every byte counts.
static_assert(sizeof(LogRecord) == 48);

// What parsing finds in a line when its message and tag are runs of the line itself.
struct LinePieces {
    LogLevel level = LogLevel::Log;
    LinePiece message;
    std::optional<LinePiece> tag;
};

// Where a message and a tag given apart from their line `raw` go beside it: each at the run of
// `raw` where parsing places it (the message at the end of the line or after its last "]", the
// tag at its last occurrence), or, when it is not a run of `raw` there, stored after the line,
// the message first.
struct PlacedPieces {
    LinePieces pieces;  // offsets from the start of the line, stored texts included
    bool message_stored = false;
    bool tag_stored = false;
    std::size_t stored = 0;  // the bytes stored after the line
};
PlacedPieces place_line_pieces(std::string_view raw, LogLevel level,
                               std::optional<std::string_view> tag, std::string_view message);

// Parses a line's display text, kept as `raw`; the timestamp is "unknown".
LogRecord build_log_record(std::uint64_t id, std::string_view display_text);

// The byte sizes of the record's texts (timestamp, message, raw and the tag when present),
// added without wrapping: what its memory cost counts beside a fixed overhead.
inline std::uint64_t log_record_text_bytes(const LogRecord& record) {
    // Four 32-bit sizes: the sum cannot wrap.
    return std::uint64_t{record.timestamp_size_} + record.message_.size + record.raw_size_ +
           (record.has_tag_ ? record.tag_.size : 0);
}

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
