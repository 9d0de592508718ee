#include "domain/session_file/session_payloads.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/journal/saved_journal_records.hpp"
#include "domain/session_file/session_frame.hpp"
#include "domain/session_file/session_payload_writer.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvel {

namespace {

// The stored names of the levels and recovery outcomes, in value order.
const std::array<std::string_view, 6>& level_names() {
    static const auto names = [] {
        std::array<std::string_view, 6> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = log_level_name(kLogLevels[i]);
        }
        return out;
    }();
    return names;
}

const std::array<std::string_view, 8>& outcome_names() {
    static const auto names = [] {
        std::array<std::string_view, 8> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = recovery_outcome_name(static_cast<RecoveryOutcome>(i));
        }
        return out;
    }();
    return names;
}

constexpr JsonRecordKey kNotesKeys[] = {
    {"recovery", 0, false},
    {"mixed_with_capture", 1, true},
    {"capture_interrupted", 2, true},
    {"preview_omitted_rows", 3, true},
    {"saved_while_draining", 4, true},
};
constexpr JsonRecordShape kNotesShape{"struct SourceNotes", kNotesKeys};

constexpr JsonRecordKey kHandoffKeys[] = {
    {"records", 0, true},
    {"source", 1, true},
};
constexpr JsonRecordShape kHandoffShape{"struct Handoff", kHandoffKeys};

constexpr JsonRecordKey kRecordKeys[] = {
    {"id", 0, true},      {"timestamp", 1, true}, {"level", 2, true},
    {"tag", 3, false},    {"message", 4, true},   {"raw", 5, true},
};
constexpr JsonRecordShape kRecordShape{"struct WireRecord", kRecordKeys};

JsonRead<std::optional<std::string>> read_optional_string(JsonValue value) {
    if (value.is_null()) {
        return std::optional<std::string>();
    }
    if (value.kind() != JsonKind::String) {
        return err(json_type_error(value, "a string or null"));
    }
    return std::optional<std::string>(std::string(value.string()));
}

JsonRead<std::optional<RecoveryOutcome>> read_optional_outcome(JsonValue value) {
    if (value.is_null()) {
        return std::optional<RecoveryOutcome>();
    }
    auto index = read_saved_variant(value, outcome_names(), "RecoveryOutcome");
    if (!index) {
        return err(std::move(index).error());
    }
    return std::optional<RecoveryOutcome>(static_cast<RecoveryOutcome>(*index));
}

JsonRead<SourceNotes> read_source_notes(JsonValue value) {
    SourceNotes notes;
    auto r = read_saved_record(
        value, kNotesShape, UnknownKeys::Refuse, [&](std::uint8_t slot, JsonValue v) {
            switch (slot) {
                case 0:
                    return json_assign(read_optional_outcome(v), notes.recovery);
                case 1:
                    return json_assign(read_json_bool(v), notes.mixed_with_capture);
                case 2:
                    return json_assign(read_json_bool(v), notes.capture_interrupted);
                case 3:
                    return json_assign(read_json_bool(v), notes.preview_omitted_rows);
                default:
                    return json_assign(read_json_bool(v), notes.saved_while_draining);
            }
        });
    if (!r) {
        return err(std::move(r).error());
    }
    return notes;
}

std::string_view bool_text(bool value) {
    return value ? "true" : "false";
}

// The end of the run of plain string bytes that starts at `from` (the first quote, backslash
// or control byte, or the end of `text`), and whether the run holds a byte beyond ASCII.
struct StringRun {
    std::size_t end = 0;
    bool high = false;
};

StringRun plain_run(std::string_view text, std::size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = from;
    bool high = false;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, last_control), last_control);
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         control)));
        const auto highs = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (stops != 0) {
            const unsigned before = (1u << std::countr_zero(stops)) - 1;
            return {i + static_cast<std::size_t>(std::countr_zero(stops)),
                    high || (highs & before) != 0};
        }
        high = high || highs != 0;
    }
#endif
    for (; i < n; ++i) {
        const unsigned char byte = p[i];
        if (byte == '"' || byte == '\\' || byte < 0x20)
            break;
        high = high || byte >= 0x80;
    }
    return {i, high};
}

// Reads a record payload in the one form the writer produces: the six keys in their order, no
// white space, the id in plain digits, the level by its name, and strings whose escapes are
// the writer's own (\" \\ \/ \b \f \n \r \t and \u00XX below U+0080) with no raw control
// character. Nothing for anything else, valid or not: the full reader decides those, and gives
// the same record for this form.
class CanonicalRecordReader {
  public:
    explicit CanonicalRecordReader(std::string_view text) : text_(text) {}

    std::optional<LogRecord> read() {
        std::uint64_t id = 0;
        std::string_view timestamp, level_name, message, raw;
        std::optional<std::string_view> tag;
        if (!literal("{\"id\":") || !number(id) || !literal(",\"timestamp\":") ||
            !string(timestamp, scratch_[0]) || !literal(",\"level\":") ||
            !string(level_name, scratch_[1]) || !literal(",\"tag\":")) {
            return std::nullopt;
        }
        if (!literal("null")) {
            std::string_view value;
            if (!string(value, scratch_[2]))
                return std::nullopt;
            tag = value;
        }
        if (!literal(",\"message\":") || !string(message, scratch_[3]) ||
            !literal(",\"raw\":") || !string(raw, scratch_[4]) || !literal("}") ||
            at_ != text_.size()) {
            return std::nullopt;
        }
        const auto& names = level_names();
        const auto found = std::find(names.begin(), names.end(), level_name);
        if (found == names.end())
            return std::nullopt;
        return LogRecord::from_texts(id, timestamp, static_cast<LogLevel>(found - names.begin()),
                                     tag, message, raw);
    }

  private:
    // Taken by array so that the comparison is of a known size.
    template <std::size_t N>
    bool literal(const char (&expected)[N]) {
        constexpr std::size_t size = N - 1;
        if (text_.size() - at_ < size || std::memcmp(text_.data() + at_, expected, size) != 0)
            return false;
        at_ += size;
        return true;
    }

    // Digits without a leading zero (but "0"), within 64 bits.
    bool number(std::uint64_t& value) {
        const std::size_t begin = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++at_;
        }
        return at_ != begin && (text_[begin] != '0' || at_ == begin + 1);
    }

    // A string: its text in place when it has no escape, else unescaped into `scratch` while
    // it is read.
    bool string(std::string_view& value, std::string& scratch) {
        if (at_ >= text_.size() || text_[at_] != '"')
            return false;
        const std::size_t begin = at_ + 1;
        bool ascii = true;
        bool escaped = false;
        std::size_t i = begin;
        for (;;) {
            // Plain bytes are passed over in runs; the run's bytes beyond ASCII are noted.
            const StringRun run = plain_run(text_, i);
            ascii = ascii && !run.high;
            if (escaped)
                scratch.append(text_.data() + i, run.end - i);
            i = run.end;
            if (i >= text_.size())
                return false;
            const auto byte = static_cast<unsigned char>(text_[i]);
            if (byte == '"')
                break;
            if (byte < 0x20)
                return false;
            // A backslash: the text so far goes to the scratch buffer, then the character the
            // escape stands for.
            if (!escaped) {
                escaped = true;
                // The rest of the payload bounds the unescaped text.
                scratch.reserve(text_.size() - begin);
                scratch.assign(text_.data() + begin, i - begin);
            }
            const std::optional<std::size_t> length = unescape_one(text_.substr(i), scratch);
            if (!length)
                return false;
            i += *length;
        }
        // Escapes stand for ASCII, so the body is valid UTF-8 exactly when its plain runs are.
        const std::string_view body = text_.substr(begin, i - begin);
        if (!ascii && !is_valid_utf8(body))
            return false;
        at_ = i + 1;
        value = escaped ? std::string_view(scratch) : body;
        return true;
    }

    // Appends the character of the escape that starts `text` (at its backslash) to `out`: the
    // escape's length, or nothing when it is not one of the writer's.
    static std::optional<std::size_t> unescape_one(std::string_view text, std::string& out) {
        if (text.size() < 2)
            return std::nullopt;
        switch (text[1]) {
            case '"':
            case '\\':
            case '/':
                out += text[1];
                return 2;
            case 'b':
                out += '\b';
                return 2;
            case 'f':
                out += '\f';
                return 2;
            case 'n':
                out += '\n';
                return 2;
            case 'r':
                out += '\r';
                return 2;
            case 't':
                out += '\t';
                return 2;
            case 'u': {
                const std::optional<std::uint16_t> code = decode_hex_u16(text.substr(2, 4));
                if (!code || *code >= 0x80)
                    return std::nullopt;
                out += static_cast<char>(*code);
                return 6;
            }
            default:
                return std::nullopt;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    // The unescaped texts of the five string fields, kept across payloads on a thread.
    static std::array<std::string, 5>& reused_scratch() {
        thread_local std::array<std::string, 5> scratch;
        return scratch;
    }

  public:
    // Gives back the buffers that grew for an unusually long text.
    static void release_large_scratch() {
        constexpr std::size_t kKeptScratch = 64 * 1024;
        for (std::string& text : reused_scratch()) {
            if (text.capacity() > kKeptScratch)
                std::string().swap(text);
        }
    }

  private:
    std::array<std::string, 5>& scratch_ = reused_scratch();
};

}  // namespace

Result<std::string, SessionFileError> build_wire_record_payload(const LogRecord& record,
                                                                std::uint64_t frame_offset) {
    SessionPayloadWriter w;
    auto raw = [&](std::string_view bytes) { return bool(write_session_json_raw(w, bytes)); };
    auto field = [&](std::string_view key, std::string_view value) {
        return bool(write_session_json_field_bounded(w, key, value));
    };
    auto tag = [&] {
        if (record.tag()) {
            return field("tag", *record.tag());
        }
        return bool(write_session_json_string(w, "tag")) && raw(":") && raw("null");
    };
    const bool written =
        raw("{") && bool(write_session_json_string(w, "id")) && raw(":") &&
        raw(std::to_string(record.id)) && raw(",") && field("timestamp", record.timestamp()) &&
        raw(",") && field("level", log_level_name(record.level)) && raw(",") && tag() && raw(",") &&
        field("message", record.message()) && raw(",") && field("raw", record.raw()) && raw("}");
    if (!written) {
        return err(SessionFileError::of(SessionFileError::Kind::Length, frame_offset));
    }
    return std::move(w.payload);
}

Result<std::string, SessionFileError> build_handoff_payload(const Handoff& handoff) {
    std::string out;
    out.reserve(128);
    const SourceNotes& n = handoff.source;
    out += "{\"records\":";
    out += std::to_string(handoff.records);
    out += ",\"source\":{\"recovery\":";
    if (n.recovery) {
        out += '"';
        out += recovery_outcome_name(*n.recovery);
        out += '"';
    } else {
        out += "null";
    }
    out.append(",\"mixed_with_capture\":").append(bool_text(n.mixed_with_capture));
    out.append(",\"capture_interrupted\":").append(bool_text(n.capture_interrupted));
    out.append(",\"preview_omitted_rows\":").append(bool_text(n.preview_omitted_rows));
    out.append(",\"saved_while_draining\":").append(bool_text(n.saved_while_draining));
    out += "}}";
    if (out.size() > kHandoffPayloadLimit) {
        return err(SessionFileError::of(SessionFileError::Kind::Length, kSessionHeaderSize));
    }
    return out;
}

Result<Handoff, JsonError> read_handoff_payload(std::string_view payload) {
    return read_json_text<Handoff>(payload, [](JsonValue root) -> JsonRead<Handoff> {
        Handoff h;
        auto r = read_saved_record(
            root, kHandoffShape, UnknownKeys::Refuse, [&](std::uint8_t slot, JsonValue v) {
                if (slot == 0) {
                    return json_assign(read_json_integer<std::uint64_t>(v), h.records);
                }
                return json_assign(read_source_notes(v), h.source);
            });
        if (!r) {
            return err(std::move(r).error());
        }
        return h;
    });
}

Result<LogRecord, JsonError> read_wire_record_payload(std::string_view payload) {
    std::optional<LogRecord> canonical = CanonicalRecordReader(payload).read();
    CanonicalRecordReader::release_large_scratch();
    if (canonical)
        return std::move(*canonical);
    return read_json_text<LogRecord>(payload, [](JsonValue root) -> JsonRead<LogRecord> {
        std::uint64_t id = 0;
        std::string timestamp;
        LogLevel level = LogLevel::Log;
        std::optional<std::string> tag;
        std::string message;
        std::string raw;
        auto r = read_saved_record(
            root, kRecordShape, UnknownKeys::Refuse, [&](std::uint8_t slot, JsonValue v) {
                switch (slot) {
                    case 0:
                        return json_assign(read_json_integer<std::uint64_t>(v), id);
                    case 1:
                        return json_assign(read_json_string(v), timestamp);
                    case 2: {
                        auto index = read_json_variant(v, level_names(), "LogLevel");
                        if (!index) {
                            return JsonRead<Unit>(err(std::move(index).error()));
                        }
                        level = static_cast<LogLevel>(*index);
                        return JsonRead<Unit>(Unit{});
                    }
                    case 3:
                        return json_assign(read_optional_string(v), tag);
                    case 4:
                        return json_assign(read_json_string(v), message);
                    default:
                        return json_assign(read_json_string(v), raw);
                }
            });
        if (!r) {
            return err(std::move(r).error());
        }
        return LogRecord(id, std::move(timestamp), level,
                         tag ? std::optional<std::string_view>(*tag) : std::nullopt, message,
                         std::move(raw));
    });
}

SessionFileError session_error_from_json(const JsonError& error) {
    return SessionFileError::payload(kSessionHeaderSize, error.text());
}

}  // namespace morvel
