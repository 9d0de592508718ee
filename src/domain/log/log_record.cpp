#include "domain/log/log_record.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "domain/log/line_pieces.hpp"
#include "domain/log/line_scan.hpp"
#include "framing/ascii_scan.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::size_t kNone = std::string_view::npos;

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
// The length of the colour code that starts at text[pos] (an ESC), or 0 when there is none.
std::size_t colour_code_length(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size() || text[pos + 1] != '[')
        return 0;
    for (std::size_t i = pos + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'm')
            return i + 1 - pos;
        if (!is_ascii_digit(c) && c != ';')
            return 0;
    }
    return 0;
}

// Calls keep(from, length) for every run of text outside colour codes, in order.
template <class Keep>
void for_each_kept_run(std::string_view text, Keep&& keep) {
    std::size_t copied = 0;  // text before this has been kept or removed
    std::size_t pos = text.find(kEsc);
    while (pos != kNone) {
        const std::size_t length = colour_code_length(text, pos);
        if (length != 0) {
            keep(copied, pos - copied);
            copied = pos + length;
            pos = text.find(kEsc, copied);
        } else {
            // No colour code: the ESC (and a following "[") stay, and the scan goes on after
            // them.
            const bool bracket = pos + 1 < text.size() && text[pos + 1] == '[';
            pos = text.find(kEsc, pos + (bracket ? 2 : 1));
        }
    }
    keep(copied, text.size() - copied);
}

// Writes the text without colour codes to `out` (which it empties first).
void clean_into(std::string_view text, std::string& out) {
    std::size_t kept = 0;
    for_each_kept_run(text, [&](std::size_t, std::size_t length) { kept += length; });
    out.clear();
    out.reserve(kept);
    for_each_kept_run(text,
                      [&](std::size_t from, std::size_t length) { out.append(text, from, length); });
}

// A run of a text kept by cleaning: where it starts in the text, and its length.
struct KeptRun {
    std::size_t from = 0;
    std::size_t length = 0;
};

// The same as `clean_into` in one pass, also noting every kept run (empty ones included).
void clean_noting_runs(std::string_view text, std::string& out, std::vector<KeptRun>& runs) {
    out.clear();
    out.reserve(text.size());
    runs.clear();
    for_each_kept_run(text, [&](std::size_t from, std::size_t length) {
        out.append(text.data() + from, length);
        runs.push_back({from, length});
    });
}

// Where the piece [at, at + size) of a cleaned text stands in the text before cleaning, given
// the runs that cleaning kept, when no colour code was cut out of it.
std::optional<std::size_t> offset_before_cleaning(const std::vector<KeptRun>& runs,
                                                  std::size_t at, std::size_t size) {
    std::size_t cleaned_pos = 0;
    for (const KeptRun& run : runs) {
        if (at >= cleaned_pos && at + size <= cleaned_pos + run.length)
            return run.from + (at - cleaned_pos);
        cleaned_pos += run.length;
    }
    return std::nullopt;
}

// Where `piece` stands in `text`, tried only at the places where a parsed message or tag of
// the text would stand (a full search could take time quadratic in the lengths).
std::optional<std::size_t> find_message_place(std::string_view text, std::string_view piece) {
    if (piece.size() > text.size())
        return std::nullopt;
    if (piece == text)
        return 0;
    if (text.ends_with(piece))
        return text.size() - piece.size();
    const std::size_t bracket = find_last_byte(text, ']');
    if (bracket != kNone) {
        std::size_t at = bracket + 1;
        while (at < text.size() && line_pieces_detail::is_ascii_space(text[at]))
            ++at;
        if (text.substr(at).starts_with(piece))
            return at;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_tag_place(std::string_view text, std::string_view tag) {
    // Tags are identifiers, short by nature; a long one is simply stored.
    constexpr std::size_t kLongestSearchedTag = 64;
    if (tag.empty())
        return 0;
    if (tag.size() > kLongestSearchedTag || tag.size() > text.size())
        return std::nullopt;
    // The last place. Candidates are the places of the tag's first byte, found from the end
    // sixteen bytes at a time (a byte-by-byte search costs several instructions per byte of the
    // line); only they are compared, and the search ends at the first that matches. A tag
    // mostly stands before the message, so the search seldom goes further back than that.
    std::string_view starts = text.substr(0, text.size() - tag.size() + 1);
    for (;;) {
        const std::size_t at = find_last_byte(starts, tag.front());
        if (at == kNone)
            return std::nullopt;
        if (std::memcmp(text.data() + at + 1, tag.data() + 1, tag.size() - 1) == 0)
            return at;
        starts = starts.substr(0, at);
    }
}

// Whether a record stores its timestamp: one that is neither empty nor "unknown".
bool timestamp_needs_storage(std::string_view timestamp) {
    return !timestamp.empty() && timestamp != kUnknownTimestamp;
}

// Copies `text` to `to` and returns the end of the copy (no copy at all when it is empty, so
// that an empty buffer may be none).
char* append_text(char* to, std::string_view text) {
    return std::copy(text.begin(), text.end(), to);
}

// The scratch buffer for cleaned lines, reused across records on a thread; one that grew for
// an unusually long text is given back.
std::string& cleaning_scratch() {
    thread_local std::string scratch;
    return scratch;
}
std::vector<KeptRun>& kept_runs_scratch() {
    thread_local std::vector<KeptRun> runs;
    return runs;
}
template <class Buffer>
void release_large_scratch(Buffer& scratch) {
    constexpr std::size_t kKeptScratch = 256 * 1024;
    if (scratch.capacity() * sizeof(scratch[0]) > kKeptScratch)
        Buffer().swap(scratch);
}

}  // namespace

LogRecord::LogRecord(std::uint64_t id_, std::string_view timestamp, LogLevel level_,
                     std::optional<std::string_view> tag, std::string_view message,
                     std::string_view raw)
    : id(id_), level(level_) {
    assign(timestamp, raw, message, tag);
}

LogRecord::LogRecord(const LogRecord& other)
    : id(other.id),
      level(other.level),
      has_tag_(other.has_tag_),
      raw_size_(other.raw_size_),
      message_(other.message_),
      tag_(other.tag_) {
    copy_texts(other);
}

LogRecord::LogRecord(LogRecord&& other) noexcept {
    *this = std::move(other);
}

LogRecord& LogRecord::operator=(const LogRecord& other) {
    if (this != &other)
        *this = LogRecord(other);
    return *this;
}

LogRecord& LogRecord::operator=(LogRecord&& other) noexcept {
    if (this == &other)
        return *this;
    id = other.id;
    level = other.level;
    has_tag_ = other.has_tag_;
    raw_size_ = other.raw_size_;
    message_ = other.message_;
    tag_ = other.tag_;
    if (other.owns_texts_) {
        take_texts(const_cast<char*>(other.texts_));
        stored_timestamp_ = other.stored_timestamp_;
        timestamp_size_ = other.timestamp_size_;
        // The record moved from is left without texts.
        other.owns_texts_ = false;
        other.texts_ = kNoTexts;
        other.stored_timestamp_ = false;
        other.has_tag_ = false;
        other.timestamp_size_ = 0;
        other.raw_size_ = 0;
        other.message_ = {};
        other.tag_ = {};
    } else {
        // A record in a block (or one without texts): the texts are copied. The move being
        // noexcept, a failed allocation here ends the program.
        copy_texts(other);
    }
    return *this;
}

void LogRecord::refuse_size() {
    throw std::length_error("log record texts of 4 GiB or more");
}

std::string_view LogRecord::text_with_pieces() const {
    std::size_t end = std::max<std::size_t>(raw_size_, std::size_t{message_.offset} + message_.size);
    if (has_tag_)
        end = std::max<std::size_t>(end, std::size_t{tag_.offset} + tag_.size);
    return std::string_view(text(), end);
}

void LogRecord::take_texts(char* buffer) {
    if (owns_texts_)
        delete[] texts_;
    owns_texts_ = buffer != nullptr;
    texts_ = buffer != nullptr ? buffer : kNoTexts;
}

void LogRecord::copy_texts(const LogRecord& from) {
    const std::string_view timestamp = from.timestamp();
    const std::string_view text = from.text_with_pieces();
    const bool stored = timestamp_needs_storage(timestamp);
    const std::size_t prefix = stored ? timestamp.size() : 0;
    char* const buffer = new_texts(prefix + text.size());
    append_text(append_text(buffer, timestamp.substr(0, prefix)), text);
    take_texts(buffer);
    stored_timestamp_ = stored;
    timestamp_size_ = static_cast<std::uint32_t>(timestamp.size());
}

void LogRecord::assign(std::string_view timestamp, std::string_view raw, std::string_view message,
                       std::optional<std::string_view> tag) {
    // Places are decided and texts copied before the current buffer, into which any view may
    // point, is given up.
    const PlacedPieces placed = place_line_pieces(raw, level, tag, message);
    const std::size_t raw_size = raw.size();
    const bool stored = timestamp_needs_storage(timestamp);
    const std::size_t prefix = stored ? timestamp.size() : 0;
    // Every offset and size of the record stays within its texts.
    narrow_size(std::max(prefix + raw_size + placed.stored, timestamp.size()));
    const Piece message_piece{placed.pieces.message};
    const Piece tag_piece{placed.pieces.tag.value_or(LinePiece{})};
    char* const buffer = new_texts(prefix + raw_size + placed.stored);
    char* at = append_text(append_text(buffer, timestamp.substr(0, prefix)), raw);
    if (placed.message_stored)
        at = append_text(at, message);
    if (placed.tag_stored)
        append_text(at, *tag);
    take_texts(buffer);
    stored_timestamp_ = stored;
    timestamp_size_ = narrow_size(timestamp.size());
    raw_size_ = narrow_size(raw_size);
    message_ = message_piece;
    tag_ = tag_piece;
    has_tag_ = tag.has_value();
}

void LogRecord::set_timestamp(std::string_view timestamp) {
    // The view may point into this record's texts, which go only once the new ones are written.
    const std::string_view text = text_with_pieces();
    const bool stored = timestamp_needs_storage(timestamp);
    const std::size_t prefix = stored ? timestamp.size() : 0;
    const std::uint32_t timestamp_size = narrow_size(timestamp.size());
    char* const buffer = new_texts(prefix + text.size());
    append_text(append_text(buffer, timestamp.substr(0, prefix)), text);
    take_texts(buffer);
    stored_timestamp_ = stored;
    timestamp_size_ = timestamp_size;
}

// The views given and the record's own may point into its texts: `assign` keeps them until the
// new buffer is written.
void LogRecord::set_tag(std::optional<std::string_view> tag) {
    assign(timestamp(), raw(), message(), tag);
}

void LogRecord::set_message(std::string_view message) {
    assign(timestamp(), raw(), message, tag());
}

void LogRecord::set_raw(std::string_view raw) {
    assign(timestamp(), raw, message(), tag());
}

bool find_coloured_line_pieces(std::string_view text, LinePieces& pieces) {
    // Most coloured lines are one run of text between colour codes (a code before it, the reset
    // after it): the cleaned text is that run, scanned where it stands in the line.
    std::size_t kept_runs = 0;
    KeptRun only{};
    for_each_kept_run(text, [&](std::size_t from, std::size_t length) {
        if (length != 0 || kept_runs == 0) {
            kept_runs += length != 0 ? 1 : 0;
            only = {from, length};
        }
    });
    if (kept_runs <= 1) {
        const std::string_view run = text.substr(only.from, only.length);
        line_pieces_detail::take_scanned_pieces(run, scan_line(run, false), pieces);
        pieces.message.offset += only.from;
        if (pieces.tag)
            pieces.tag->offset += only.from;
        return true;
    }
    std::string& cleaned = cleaning_scratch();
    std::vector<KeptRun>& runs = kept_runs_scratch();
    clean_noting_runs(text, cleaned, runs);
    const LineScan clean_scan = scan_line(cleaned, false);
    pieces.level = level_of(clean_scan);
    const std::string_view message = line_pieces_detail::message_of(cleaned, clean_scan);
    const auto place = [&](std::string_view piece) {
        return offset_before_cleaning(
            runs, static_cast<std::size_t>(piece.data() - cleaned.data()), piece.size());
    };
    const std::optional<std::size_t> message_at = place(message);
    const std::optional<std::size_t> tag_at =
        clean_scan.tag ? place(*clean_scan.tag) : std::nullopt;
    release_large_scratch(cleaned);
    release_large_scratch(runs);
    if (!message_at || (clean_scan.tag && !tag_at))
        return false;
    pieces.message = {*message_at, message.size()};
    if (clean_scan.tag)
        pieces.tag = LinePiece{*tag_at, clean_scan.tag->size()};
    else
        pieces.tag.reset();
    return true;
}

LogRecord build_log_record(std::uint64_t id, std::string_view display_text) {
    LogRecord record;
    record.id = id;
    record.timestamp_size_ = sizeof(kUnknownTimestamp) - 1;
    if (LinePieces pieces; find_line_pieces(display_text, pieces)) {
        record.level = pieces.level;
        record.message_ = {pieces.message.offset, pieces.message.size};
        if (pieces.tag) {
            record.has_tag_ = true;
            record.tag_ = {pieces.tag->offset, pieces.tag->size};
        }
        record.raw_size_ = LogRecord::narrow_size(display_text.size());
        char* const buffer = LogRecord::new_texts(display_text.size());
        append_text(buffer, display_text);
        record.take_texts(buffer);
        return record;
    }
    // A colour code was cut out of the message or the tag: the cleaned texts are stored after
    // the line.
    std::string& cleaned = cleaning_scratch();
    clean_into(display_text, cleaned);
    const LineScan scan = scan_line(cleaned, false);
    record.level = level_of(scan);
    const std::optional<std::string_view> tag =
        scan.tag ? std::optional<std::string_view>(*scan.tag) : std::nullopt;
    record.assign(kUnknownTimestamp, display_text, line_pieces_detail::message_of(cleaned, scan),
                  tag);
    release_large_scratch(cleaned);
    return record;
}

std::string clean_log_line(std::string_view text) {
    std::string out;
    clean_into(text, out);
    return out;
}

std::optional<std::string> parse_log_tags(std::string_view cleaned) {
    const LineScan scan = scan_line(cleaned, false);
    if (!scan.tag)
        return std::nullopt;
    return std::string(*scan.tag);
}

std::string take_log_message(std::string_view cleaned) {
    return std::string(line_pieces_detail::message_of(cleaned, scan_line(cleaned, false)));
}

LogLevel parse_log_level(std::string_view cleaned) {
    return level_of(scan_line(cleaned, false));
}

std::string format_log_export_line(std::string_view time, LogLevel level, std::string_view text) {
    const std::string_view tag = log_level_tag(level);
    std::string line;
    line.reserve(time.size() + text.size() + 9);
    line += '[';
    line += time;
    line += "] [";
    line += tag;
    line += "] ";
    line += text;
    return line;
}

PlacedPieces place_line_pieces(std::string_view raw, LogLevel level,
                               std::optional<std::string_view> tag, std::string_view message) {
    PlacedPieces placed;
    placed.pieces.level = level;
    const std::optional<std::size_t> message_at = find_message_place(raw, message);
    placed.pieces.message = {message_at.value_or(raw.size()), message.size()};
    placed.message_stored = !message_at;
    if (placed.message_stored)
        placed.stored = message.size();
    if (tag) {
        const std::optional<std::size_t> tag_at = find_tag_place(raw, *tag);
        placed.pieces.tag = LinePiece{tag_at.value_or(raw.size() + placed.stored), tag->size()};
        placed.tag_stored = !tag_at;
        if (placed.tag_stored)
            placed.stored += tag->size();
    }
    return placed;
}

}  // namespace morvel
